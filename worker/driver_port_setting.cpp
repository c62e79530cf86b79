#include "worker/driver_port_setting.h"

#include "framework/wide_string.h"
#include "res/driver_port.h"

namespace {
constexpr DWORD kPortSettingOff = 0;
constexpr wchar_t kWarningCaption[] = L"Pellaris_AN";
constexpr wchar_t kWarningText[] = L"레지스트리 키 생성에 실패하였습니다.";
constexpr UINT kWarningStyle = MB_OK | MB_ICONWARNING;

// An open registry key, closed when it goes out of scope.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() {
        if (m_key != nullptr) {
            ::RegCloseKey(m_key);
        }
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Opens an existing key with the default access; never creates one.
    // That access is the most the key allows, so a key that refuses
    // writes still opens (read-only) and its refusal comes at the write,
    // where it reaches the warning box; asking for write access here would
    // make a read-only key look like a missing one, which says nothing.
    LONG Open(HKEY root, const wchar_t* path) { return ::RegOpenKeyW(root, path, &m_key); }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};
}  // namespace

void WriteDriverPortSetting(HWND owner) {
    RegistryKey key;
    // No key means no driver to configure: nothing to do, nothing to say.
    if (key.Open(HKEY_LOCAL_MACHINE, kDriverKeyPath) != ERROR_SUCCESS) {
        return;
    }

    CString valueName;
    valueName.Format(kValueNamePattern, kPortIndex);

    // Written unconditionally, whatever the value held before and whatever
    // its type was. An empty name would hit the key's default value instead,
    // so a name that could not be built counts as a refused write.
    const DWORD data = kPortSettingOff;
    const LONG status = valueName.IsEmpty()
        ? ERROR_NOT_ENOUGH_MEMORY
        : ::RegSetValueExW(key.Get(), valueName, 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&data), sizeof(data));
    if (status != ERROR_SUCCESS) {
        ::MessageBoxW(owner, kWarningText, kWarningCaption, kWarningStyle);
    }
}
