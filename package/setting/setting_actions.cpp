// The package's own custom actions: the way back to the driver's per-port
// setting as the first install found it. Tolvane writes the value as
// REG_DWORD 0 at every run; this DLL records what was there before the
// first install and puts it back at the removal.
//
// Registry views. The driver's key lives under HKLM\SYSTEM, which Windows
// does not redirect: this 32-bit DLL, the 32-bit tolvane.exe and a 64-bit
// tool all see the one key, so it is opened with no view flag, as the
// program opens it. The record lives beside the task's choice under
// HKLM\Software\Tolvane in the 32-bit view (Software\WOW6432Node\Tolvane
// on 64-bit Windows), the view that the package's reg.exe writes the choice
// in; it is named with KEY_WOW64_32KEY, so that the view never depends on
// who loads the DLL.
//
//   ReadSetting     immediate: sets KeptSetting (the record kept, "unknown"
//                   when it cannot be read; empty when none) and
//                   FoundSetting (the setting now)
//   WriteRecord     deferred: keeps its data as the record; empty data
//                   deletes the record, and the key once nothing is left
//   RestoreSetting  deferred: puts the recorded setting back, over
//                   Tolvane's own 0 only; a refusal is logged, never fatal
//   PutSettingBack  rollback: the setting as it was before the removal
// Each deferred action reads its data from CustomActionData, and says what
// it did in the installer's log.

#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include <string>
#include <vector>

#include "package/setting/setting_record.h"

namespace {

constexpr wchar_t kDriverKeyPath[] = L"SYSTEM\\CurrentControlSet\\services\\iaStorA\\Parameters\\Device";
constexpr wchar_t kPortValueName[] = L"Controller0Phy1ANEnable";
constexpr wchar_t kRecordKeyPath[] = L"Software\\Tolvane";
constexpr wchar_t kRecordValueName[] = L"Setting";
constexpr REGSAM kRecordView = KEY_WOW64_32KEY;
constexpr wchar_t kKeptProperty[] = L"KeptSetting";
constexpr wchar_t kFoundProperty[] = L"FoundSetting";
constexpr wchar_t kDataProperty[] = L"CustomActionData";
constexpr wchar_t kLogTemplate[] = L"Tolvane: [1]";
constexpr UINT kLogTextField = 1;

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

    LONG Open(const wchar_t* path, REGSAM access) { return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, access, &m_key); }
    LONG Create(const wchar_t* path, REGSAM access) {
        return ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &m_key, nullptr);
    }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// An installer handle, closed when it goes out of scope.
class InstallerRecord {
public:
    explicit InstallerRecord(UINT fields) : m_record(::MsiCreateRecord(fields)) {}
    ~InstallerRecord() {
        if (m_record != 0) {
            ::MsiCloseHandle(m_record);
        }
    }
    InstallerRecord(const InstallerRecord&) = delete;
    InstallerRecord& operator=(const InstallerRecord&) = delete;
    MSIHANDLE Get() const { return m_record; }

private:
    MSIHANDLE m_record;
};

void Log(MSIHANDLE install, const std::wstring& text) {
    InstallerRecord record(kLogTextField);
    ::MsiRecordSetStringW(record.Get(), 0, kLogTemplate);
    ::MsiRecordSetStringW(record.Get(), kLogTextField, text.c_str());
    ::MsiProcessMessage(install, INSTALLMESSAGE_INFO, record.Get());
}

std::wstring ErrorText(LONG status) { return L"error " + std::to_wstring(status); }

std::wstring Property(MSIHANDLE install, const wchar_t* name) {
    DWORD size = 0;
    wchar_t empty[1] = L"";
    if (::MsiGetPropertyW(install, name, empty, &size) != ERROR_MORE_DATA) {
        return std::wstring();
    }
    std::wstring value(size + 1, L'\0');
    size = static_cast<DWORD>(value.size());
    if (::MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) {
        return std::wstring();
    }
    value.resize(size);
    return value;
}

// A value's type and data, whatever its size.
LONG ReadValue(HKEY key, const wchar_t* name, DWORD& type, std::vector<BYTE>& data) {
    DWORD size = 0;
    LONG status = ::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    while (status == ERROR_SUCCESS) {
        data.resize(size);
        DWORD read = size;
        status = ::RegQueryValueExW(key, name, nullptr, &type, data.empty() ? nullptr : data.data(), &read);
        if (status == ERROR_SUCCESS) {
            data.resize(read);
            return status;
        }
        if (status == ERROR_MORE_DATA) {
            size = read;
            status = ERROR_SUCCESS;
        }
    }
    return status;
}

// The port's value in the open driver's key; one that cannot be read counts
// as unknown, which no removal acts on.
Setting SettingIn(HKEY key) {
    Setting setting;
    const LONG read = ReadValue(key, kPortValueName, setting.type, setting.data);
    setting.state = read == ERROR_SUCCESS ? SettingState::Value
                  : read == ERROR_FILE_NOT_FOUND ? SettingState::NoValue : SettingState::Unknown;
    return setting;
}

// The driver's setting now.
Setting FindSetting() {
    RegistryKey key;
    const LONG opened = key.Open(kDriverKeyPath, KEY_QUERY_VALUE);
    if (opened != ERROR_SUCCESS) {
        Setting setting;
        setting.state = opened == ERROR_FILE_NOT_FOUND ? SettingState::NoDriverKey : SettingState::Unknown;
        return setting;
    }
    return SettingIn(key.Get());
}

// A setting a removal can write back: a value, or no value. False for a
// text that is none, or says unknown or no driver key.
bool ParseWritableSetting(const std::wstring& text, Setting& setting) {
    return ParseSetting(text, setting) && (setting.state == SettingState::Value || setting.state == SettingState::NoValue);
}

// The record kept, as its text; "unknown" when it is not one this DLL
// writes (edited by hand, say); empty when there is none.
std::wstring KeptRecord() {
    RegistryKey key;
    if (key.Open(kRecordKeyPath, KEY_QUERY_VALUE | kRecordView) != ERROR_SUCCESS) {
        return std::wstring();
    }
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    const LONG read = ReadValue(key.Get(), kRecordValueName, type, data);
    if (read == ERROR_FILE_NOT_FOUND) {
        return std::wstring();
    }
    Setting unknown;
    Setting setting;
    const size_t chars = data.size() / sizeof(wchar_t);
    const bool terminated = read == ERROR_SUCCESS && type == REG_SZ && data.size() % sizeof(wchar_t) == 0 && chars > 0 &&
                            reinterpret_cast<const wchar_t*>(data.data())[chars - 1] == L'\0';
    if (!terminated || !ParseSetting(std::wstring(reinterpret_cast<const wchar_t*>(data.data()), chars - 1), setting)) {
        return FormatSetting(unknown);
    }
    return FormatSetting(setting);
}

LONG WriteSetting(HKEY key, const Setting& setting) {
    if (setting.state == SettingState::NoValue) {
        const LONG deleted = ::RegDeleteValueW(key, kPortValueName);
        return deleted == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : deleted;
    }
    return ::RegSetValueExW(key, kPortValueName, 0, setting.type, setting.data.empty() ? nullptr : setting.data.data(),
                            static_cast<DWORD>(setting.data.size()));
}

// Deletes the record, then its key once no value of the package is left.
LONG DeleteRecord() {
    RegistryKey key;
    LONG status = key.Open(kRecordKeyPath, KEY_SET_VALUE | KEY_QUERY_VALUE | kRecordView);
    if (status == ERROR_FILE_NOT_FOUND) {
        return ERROR_SUCCESS;
    }
    if (status == ERROR_SUCCESS) {
        status = ::RegDeleteValueW(key.Get(), kRecordValueName);
    }
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        return status;
    }
    DWORD subkeys = 0;
    DWORD values = 0;
    status = ::RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                                nullptr, nullptr);
    if (status != ERROR_SUCCESS || subkeys != 0 || values != 0) {
        return status;
    }
    return ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kRecordKeyPath, kRecordView, 0);
}

}  // namespace

extern "C" __declspec(dllexport) UINT WINAPI ReadSetting(MSIHANDLE install) {
    const std::wstring kept = KeptRecord();
    const std::wstring found = FormatSetting(FindSetting());
    Log(install, L"the driver's setting found: " + found + L"; the record kept: " + (kept.empty() ? L"none" : kept));
    const bool set = ::MsiSetPropertyW(install, kKeptProperty, kept.c_str()) == ERROR_SUCCESS &&
                     ::MsiSetPropertyW(install, kFoundProperty, found.c_str()) == ERROR_SUCCESS;
    return set ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

extern "C" __declspec(dllexport) UINT WINAPI WriteRecord(MSIHANDLE install) {
    const std::wstring text = Property(install, kDataProperty);
    if (text.empty()) {
        const LONG deleted = DeleteRecord();
        Log(install, deleted == ERROR_SUCCESS ? std::wstring(L"the record deleted") : L"the record not deleted: " + ErrorText(deleted));
        return deleted == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
    }
    // Never keep a record that no later run could read back.
    Setting setting;
    if (!ParseSetting(text, setting)) {
        Log(install, L"the record \"" + text + L"\" refused: not a setting");
        return ERROR_INSTALL_FAILURE;
    }
    RegistryKey key;
    LONG status = key.Create(kRecordKeyPath, KEY_SET_VALUE | kRecordView);
    if (status == ERROR_SUCCESS) {
        status = ::RegSetValueExW(key.Get(), kRecordValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    Log(install, status == ERROR_SUCCESS ? L"the record kept: " + text : L"the record not kept: " + ErrorText(status));
    return status == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

// Whatever happens, the removal goes on: a machine must always be able to
// remove Tolvane.
extern "C" __declspec(dllexport) UINT WINAPI RestoreSetting(MSIHANDLE install) {
    const std::wstring text = Property(install, kDataProperty);
    Setting recorded;
    if (!ParseWritableSetting(text, recorded)) {
        Log(install, L"the driver's setting left as it is: the record is " + (text.empty() ? std::wstring(L"missing") : text));
        return ERROR_SUCCESS;
    }
    // Opened for the write too: a key that refuses it refuses the restore,
    // whether the open says so (Windows) or the write does.
    RegistryKey key;
    LONG status = key.Open(kDriverKeyPath, KEY_QUERY_VALUE | KEY_SET_VALUE);
    if (status == ERROR_FILE_NOT_FOUND) {
        Log(install, L"the driver's setting left as it is: the driver's key is gone");
        return ERROR_SUCCESS;
    }
    if (status != ERROR_SUCCESS) {
        Log(install, L"the driver's setting left as it is: the restore was refused, " + ErrorText(status));
        return ERROR_SUCCESS;
    }
    if (!IsTolvanesValue(SettingIn(key.Get()))) {
        Log(install, L"the driver's setting left as it is: it no longer holds Tolvane's 0, so it was changed since");
        return ERROR_SUCCESS;
    }
    status = WriteSetting(key.Get(), recorded);
    Log(install, status == ERROR_SUCCESS ? L"the driver's setting put back: " + text
                                         : L"the driver's setting left as it is: the restore was refused, " + ErrorText(status));
    return ERROR_SUCCESS;
}

extern "C" __declspec(dllexport) UINT WINAPI PutSettingBack(MSIHANDLE install) {
    const std::wstring text = Property(install, kDataProperty);
    Setting before;
    if (!ParseWritableSetting(text, before)) {
        return ERROR_SUCCESS;
    }
    RegistryKey key;
    LONG status = key.Open(kDriverKeyPath, KEY_SET_VALUE);
    if (status == ERROR_SUCCESS) {
        status = WriteSetting(key.Get(), before);
    }
    Log(install, status == ERROR_SUCCESS ? L"the driver's setting back as before the removal: " + text
                                         : L"the driver's setting not put back: " + ErrorText(status));
    return ERROR_SUCCESS;
}
