#include "tests/common/registry_fixture.h"

#include <sddl.h>

#include <cwchar>

namespace {
constexpr DWORD kMaxNameChars = 16384;

void SnapshotKey(const std::wstring& path, RegistrySnapshot& snapshot) {
    const RegistryKey key = OpenMachineKey(path.c_str(), KEY_READ);
    if (!key.Valid()) {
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
    return OpenMachineKey(path, KEY_READ).Valid();
}

void DeleteServiceTree() {
    ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, kServiceKeyPath);
    ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kServiceKeyPath);
}

void CreateKey(const wchar_t* path) {
    RegistryKey key;
    ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Out(), nullptr);
}

void SetValue(const wchar_t* keyPath, const wchar_t* name, DWORD type, const std::vector<BYTE>& data) {
    CreateKey(keyPath);
    const RegistryKey key = OpenMachineKey(keyPath, KEY_SET_VALUE);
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

ScopedKeySecurity::ScopedKeySecurity(const wchar_t* keyPath, const wchar_t* sddl)
    : m_key(OpenMachineKey(keyPath, READ_CONTROL | WRITE_DAC | WRITE_OWNER)) {
    if (!m_key.Valid()) {
        return;
    }
    DWORD bytes = 0;
    ::RegGetKeySecurity(m_key.Get(), kOwnerAndDacl, nullptr, &bytes);
    m_saved.resize(bytes);
    if (bytes == 0 || ::RegGetKeySecurity(m_key.Get(), kOwnerAndDacl, m_saved.data(), &bytes) != ERROR_SUCCESS) {
        m_saved.clear();
        return;
    }
    LocalMemory descriptor;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, descriptor.Out(), nullptr)) {
        return;
    }
    const bool namesOwner = std::wcsncmp(sddl, L"O:", 2) == 0;
    const SECURITY_INFORMATION parts = namesOwner ? kOwnerAndDacl : DACL_SECURITY_INFORMATION;
    m_applied = ::RegSetKeySecurity(m_key.Get(), parts, descriptor.Get()) == ERROR_SUCCESS;
}

ScopedKeySecurity::~ScopedKeySecurity() {
    if (m_key.Valid() && m_applied && !m_saved.empty()) {
        ::RegSetKeySecurity(m_key.Get(), kOwnerAndDacl, m_saved.data());
    }
}
