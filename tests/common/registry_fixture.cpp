#include "tests/common/registry_fixture.h"

#include <sddl.h>

#include <cwchar>

namespace {
constexpr DWORD kMaxNameChars = 16384;

class Key {
public:
    Key(HKEY root, const wchar_t* path, REGSAM access) {
        if (::RegOpenKeyExW(root, path, 0, access, &m_key) != ERROR_SUCCESS) {
            m_key = nullptr;
        }
    }
    ~Key() {
        if (m_key != nullptr) {
            ::RegCloseKey(m_key);
        }
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

void SnapshotKey(const std::wstring& path, RegistrySnapshot& snapshot) {
    Key key(HKEY_LOCAL_MACHINE, path.c_str(), KEY_READ);
    if (key.Get() == nullptr) {
        return;
    }
    snapshot[path + L"\\"] = RegistryValue{REG_NONE, {}};
    std::vector<wchar_t> name(kMaxNameChars);
    for (DWORD index = 0;; ++index) {
        DWORD nameChars = kMaxNameChars;
        DWORD type = 0;
        DWORD dataBytes = 0;
        if (::RegEnumValueW(key.Get(), index, name.data(), &nameChars, nullptr, &type, nullptr, &dataBytes) != ERROR_SUCCESS) {
            break;
        }
        std::vector<BYTE> data(dataBytes);
        nameChars = kMaxNameChars;
        ::RegEnumValueW(key.Get(), index, name.data(), &nameChars, nullptr, &type, data.data(), &dataBytes);
        data.resize(dataBytes);
        snapshot[SnapshotEntryName(path.c_str(), name.data())] = RegistryValue{type, data};
    }
    std::vector<std::wstring> subkeys;
    for (DWORD index = 0;; ++index) {
        DWORD nameChars = kMaxNameChars;
        if (::RegEnumKeyExW(key.Get(), index, name.data(), &nameChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        subkeys.emplace_back(name.data());
    }
    for (const auto& subkey : subkeys) {
        SnapshotKey(path + L"\\" + subkey, snapshot);
    }
}

std::string Describe(const RegistryValue& value) {
    std::string text = "type " + std::to_string(value.type) + " [";
    for (BYTE byte : value.data) {
        char hex[4];
        std::snprintf(hex, sizeof(hex), " %02x", byte);
        text += hex;
    }
    return text + " ]";
}
}  // namespace

std::wstring SnapshotEntryName(const wchar_t* keyPath, const wchar_t* valueName) {
    return std::wstring(keyPath) + L"\\:" + valueName;
}

RegistrySnapshot SnapshotServiceTree() {
    RegistrySnapshot snapshot;
    SnapshotKey(kServiceKeyPath, snapshot);
    return snapshot;
}

std::vector<std::string> DescribeDifferences(const RegistrySnapshot& expected, const RegistrySnapshot& actual) {
    std::vector<std::string> lines;
    for (const auto& [name, value] : expected) {
        const auto found = actual.find(name);
        if (found == actual.end()) {
            lines.push_back("missing " + Narrow(name));
        } else if (found->second != value) {
            lines.push_back("changed " + Narrow(name) + ": expected " + Describe(value) + ", found " + Describe(found->second));
        }
    }
    for (const auto& [name, value] : actual) {
        if (expected.find(name) == expected.end()) {
            lines.push_back("unexpected " + Narrow(name) + " " + Describe(value));
        }
    }
    return lines;
}

bool KeyExists(const wchar_t* path) {
    Key key(HKEY_LOCAL_MACHINE, path, KEY_READ);
    return key.Get() != nullptr;
}

void DeleteServiceTree() {
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kServiceKeyPath);
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kServiceKeyPath);
}

void CreateKey(const wchar_t* path) {
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) == ERROR_SUCCESS) {
        ::RegCloseKey(key);
    }
}

void SetValue(const wchar_t* keyPath, const wchar_t* name, DWORD type, const std::vector<BYTE>& data) {
    CreateKey(keyPath);
    Key key(HKEY_LOCAL_MACHINE, keyPath, KEY_SET_VALUE);
    ::RegSetValueExW(key.Get(), name, 0, type, data.data(), static_cast<DWORD>(data.size()));
}

RegistryValue DwordValue(DWORD value) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&value);
    return RegistryValue{REG_DWORD, std::vector<BYTE>(bytes, bytes + sizeof(value))};
}

RegistryValue StringValue(const std::wstring& text) {
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    return RegistryValue{REG_SZ, std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(wchar_t))};
}

namespace {
constexpr SECURITY_INFORMATION kOwnerAndDacl = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
}  // namespace

ScopedKeySecurity::ScopedKeySecurity(const wchar_t* keyPath, const wchar_t* sddl) {
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath, 0, READ_CONTROL | WRITE_DAC | WRITE_OWNER, &m_key) != ERROR_SUCCESS) {
        m_key = nullptr;
        return;
    }
    DWORD bytes = 0;
    ::RegGetKeySecurity(m_key, kOwnerAndDacl, nullptr, &bytes);
    m_saved.resize(bytes);
    if (bytes == 0 || ::RegGetKeySecurity(m_key, kOwnerAndDacl, m_saved.data(), &bytes) != ERROR_SUCCESS) {
        m_saved.clear();
        return;
    }
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
        return;
    }
    const bool namesOwner = std::wcsncmp(sddl, L"O:", 2) == 0;
    const SECURITY_INFORMATION parts = namesOwner ? kOwnerAndDacl : DACL_SECURITY_INFORMATION;
    m_applied = ::RegSetKeySecurity(m_key, parts, descriptor) == ERROR_SUCCESS;
    ::LocalFree(descriptor);
}

ScopedKeySecurity::~ScopedKeySecurity() {
    if (m_key == nullptr) {
        return;
    }
    if (m_applied && !m_saved.empty()) {
        ::RegSetKeySecurity(m_key, kOwnerAndDacl, m_saved.data());
    }
    ::RegCloseKey(m_key);
}
