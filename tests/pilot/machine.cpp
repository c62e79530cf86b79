#include "tests/pilot/machine.h"

#include <msi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <sstream>

#include "tests/common/product_facts.h"
#include "tests/common/text.h"
#include "tests/common/unique_handle.h"
#include "tests/pilot/access.h"
#include "tests/pilot/check_faults.h"
#include "tests/pilot/events.h"
#include "tests/pilot/installer.h"

namespace {

// The driver's keys, from the service's down to the one that holds the value.
const wchar_t* const kDriverKeys[kDriverKeyCount] = {kServiceKeyPath, kParametersKeyPath, kDeviceKeyPath};
constexpr wchar_t kSoftwareKey[] = L"Software";
constexpr wchar_t kStateHeader[] = L"tolvane pilot state 3";
constexpr wchar_t kNothing[] = L"-";
// The state file's word for a port that held no value.
constexpr wchar_t kNoValue[] = L"none";
constexpr size_t kProductCodeLength = 39;  // a GUID in braces, and its terminator
constexpr wchar_t kUninstallKeyPath[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
constexpr wchar_t kInstallerPolicyKeyPath[] = L"SOFTWARE\\Policies\\Microsoft\\Windows\\Installer";
constexpr wchar_t kDisableRollback[] = L"DisableRollback";
constexpr wchar_t kSessionManagerKeyPath[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr wchar_t kPendingRenames[] = L"PendingFileRenameOperations";

bool KeyExists(const wchar_t* path, REGSAM view) {
    RegistryKey key;
    return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ | view, key.Out()) == ERROR_SUCCESS;
}

std::wstring Hex(const std::vector<BYTE>& bytes) {
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring hex;
    for (BYTE byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 0xF];
    }
    return hex;
}

bool FromHex(const std::wstring& hex, std::vector<BYTE>& bytes) {
    if (hex.size() % 2 != 0) {
        return false;
    }
    bytes.clear();
    for (size_t at = 0; at < hex.size(); at += 2) {
        bytes.push_back(static_cast<BYTE>(std::wcstoul(hex.substr(at, 2).c_str(), nullptr, 16)));
    }
    return true;
}

}  // namespace

Setting ReadSetting() {
    Setting setting;
    RegistryKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDeviceKeyPath, 0, KEY_READ | KEY_WOW64_64KEY, key.Out()) != ERROR_SUCCESS) {
        return setting;
    }
    setting.deviceKey = true;
    DWORD size = 0;
    if (::RegQueryValueExW(key.Get(), kPortValueName, nullptr, &setting.type, nullptr, &size) != ERROR_SUCCESS) {
        return setting;
    }
    setting.bytes.resize(size);
    if (::RegQueryValueExW(key.Get(), kPortValueName, nullptr, &setting.type, setting.bytes.data(), &size) == ERROR_SUCCESS) {
        setting.value = true;
        setting.bytes.resize(size);
    }
    return setting;
}

std::string Describe(const Setting& setting) {
    if (!setting.deviceKey) {
        return "no key";
    }
    if (!setting.value) {
        return "no value";
    }
    return std::to_string(setting.type) + " " + Narrow(Hex(setting.bytes));
}

bool WriteSetting(const Setting& setting) {
    RegistryKey key;
    if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDeviceKeyPath, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, key.Out(),
                          nullptr) != ERROR_SUCCESS) {
        return false;
    }
    if (!setting.value) {
        const LSTATUS deleted = ::RegDeleteValueW(key.Get(), kPortValueName);
        return deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND;
    }
    return ::RegSetValueExW(key.Get(), kPortValueName, 0, setting.type, setting.bytes.data(),
                            static_cast<DWORD>(setting.bytes.size())) == ERROR_SUCCESS;
}

Setting DwordSetting(DWORD number) {
    Setting setting;
    setting.deviceKey = true;
    setting.value = true;
    setting.type = REG_DWORD;
    for (int shift = 0; shift < 32; shift += 8) {
        setting.bytes.push_back(static_cast<BYTE>(number >> shift));
    }
    return setting;
}

Setting NoValue() {
    Setting setting;
    setting.deviceKey = true;
    return setting;
}

Setting SettingOf(const std::wstring& record) {
    const std::wstring prefix = kRecordValuePrefix;
    if (record == kRecordNoValue) {
        return NoValue();
    }
    Setting setting;
    const size_t colon = record.find(L':', prefix.size());
    if (record.compare(0, prefix.size(), prefix) != 0 || colon == std::wstring::npos) {
        return setting;  // no driver key, or no setting at all
    }
    setting.deviceKey = true;
    setting.value = true;
    setting.type = static_cast<DWORD>(std::wcstoul(record.substr(prefix.size(), colon - prefix.size()).c_str(), nullptr, 10));
    FromHex(record.substr(colon + 1), setting.bytes);
    return setting;
}

std::wstring ReadKept(const wchar_t* name) {
    RegistryKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kChoiceKeyPath, 0, KEY_READ | KEY_WOW64_32KEY, key.Out()) != ERROR_SUCCESS) {
        return L"";
    }
    wchar_t text[MAX_PATH] = L"";
    DWORD size = sizeof text - sizeof text[0];
    DWORD type = 0;
    if (::RegQueryValueExW(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS || type != REG_SZ) {
        return L"";
    }
    text[size / sizeof text[0]] = L'\0';
    return text;
}

std::wstring ReadRecord() {
    return ReadKept(kRecordValueName);
}

std::wstring ReadChoice() {
    return ReadKept(kChoiceValueName);
}

bool ReadProductDword(const std::wstring& productCode, const wchar_t* name, DWORD& value) {
    const std::wstring path = std::wstring(kUninstallKeyPath) + L"\\" + productCode;
    RegistryKey key;
    DWORD size = sizeof value;
    return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, key.Out()) == ERROR_SUCCESS &&
           ::RegGetValueW(key.Get(), nullptr, name, RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS;
}

bool ChoiceKeyExists() {
    return KeyExists(kChoiceKeyPath, KEY_WOW64_32KEY);
}

MachineState ReadMachineState() {
    MachineState state;
    while (state.driverKeysExisting < kDriverKeyCount && KeyExists(kDriverKeys[state.driverKeysExisting], KEY_WOW64_64KEY)) {
        ++state.driverKeysExisting;
    }
    state.setting = ReadSetting();
    if (state.setting.deviceKey) {
        state.deviceKeyAccess = KeyAccess(kDeviceKeyPath);
    }
    state.schedulerHistory = SchedulerHistoryEnabled();
    state.rollbackPolicy = ReadRollbackPolicy();
    return state;
}

bool WriteStateFile(const std::wstring& path, const MachineState& state) {
    std::ostringstream text;
    text << Narrow(kStateHeader) << "\n" << state.driverKeysExisting << "\n";
    text << (state.deviceKeyAccess.empty() ? Narrow(kNothing) : Narrow(state.deviceKeyAccess)) << "\n";
    text << state.schedulerHistory << "\n";
    text << (state.rollbackPolicy.set ? std::to_string(state.rollbackPolicy.value) : Narrow(kNothing)) << "\n";
    if (state.setting.value) {
        text << state.setting.type << " " << Narrow(Hex(state.setting.bytes)) << "\n";
    } else {
        text << Narrow(kNoValue) << "\n";
    }
    return WriteWholeFile(path, text.str());
}

bool ReadStateFile(const std::wstring& path, MachineState& state) {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) {
        return false;
    }
    std::wistringstream file(Wide(bytes));
    std::wstring header, access, policy, value;
    if (!std::getline(file, header) || header != kStateHeader || !(file >> state.driverKeysExisting) ||
        state.driverKeysExisting < 0 || state.driverKeysExisting > kDriverKeyCount || !(file >> access) ||
        !(file >> state.schedulerHistory) || !(file >> policy)) {
        return false;
    }
    state.deviceKeyAccess = access == kNothing ? L"" : access;
    state.rollbackPolicy.set = policy != kNothing;
    state.rollbackPolicy.value = state.rollbackPolicy.set ? static_cast<DWORD>(std::wcstoul(policy.c_str(), nullptr, 10)) : 0;
    file >> value;
    state.setting = Setting();
    state.setting.deviceKey = state.driverKeysExisting == kDriverKeyCount;
    if (value == kNoValue) {
        return static_cast<bool>(file);
    }
    std::wstring hex;
    state.setting.value = true;
    state.setting.type = static_cast<DWORD>(std::wcstoul(value.c_str(), nullptr, 10));
    file >> hex;  // a value of no bytes has no hex
    return FromHex(hex, state.setting.bytes);
}

std::vector<std::wstring> RelatedProducts(const std::wstring& upgradeCode) {
    std::vector<std::wstring> products;
    wchar_t code[kProductCodeLength];
    for (DWORD index = 0; ::MsiEnumRelatedProductsW(upgradeCode.c_str(), 0, index, code) == ERROR_SUCCESS; ++index) {
        products.push_back(code);
    }
    return products;
}

RollbackPolicy ReadRollbackPolicy() {
    RollbackPolicy policy;
    RegistryKey key;
    DWORD size = sizeof policy.value;
    policy.set = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInstallerPolicyKeyPath, 0, KEY_READ | KEY_WOW64_64KEY, key.Out()) == ERROR_SUCCESS &&
                 ::RegGetValueW(key.Get(), nullptr, kDisableRollback, RRF_RT_REG_DWORD, nullptr, &policy.value, &size) == ERROR_SUCCESS;
    return policy;
}

bool WriteRollbackPolicy(const RollbackPolicy& policy) {
    RegistryKey key;
    if (policy.set) {
        if (::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kInstallerPolicyKeyPath, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                              key.Out(), nullptr) != ERROR_SUCCESS ||
            ::RegSetValueExW(key.Get(), kDisableRollback, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&policy.value),
                             sizeof policy.value) != ERROR_SUCCESS) {
            return false;
        }
    } else if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kInstallerPolicyKeyPath, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, key.Out()) == ERROR_SUCCESS) {
        const LSTATUS deleted = ::RegDeleteValueW(key.Get(), kDisableRollback);
        if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) {
            return false;
        }
    }
    const RollbackPolicy now = ReadRollbackPolicy();
    return now.set == policy.set && now.value == policy.value;
}

bool DeleteDriverKeysMade(int driverKeysExisting) {
    bool deletedAll = true;
    for (int key = kDriverKeyCount - 1; key >= driverKeysExisting; --key) {
        const LSTATUS deleted = ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kDriverKeys[key], KEY_WOW64_64KEY, 0);
        deletedAll = deletedAll && (deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND);
    }
    return deletedAll;
}

bool Restore(const MachineState& state, const std::wstring& upgradeCode, RestoreScope scope) {
    bool restored = true;
    // First, so that the removals and the pilot may write the value again.
    if (!state.deviceKeyAccess.empty() && KeyAccess(kDeviceKeyPath) != state.deviceKeyAccess) {
        const bool put = SetKeyAccess(kDeviceKeyPath, state.deviceKeyAccess);
        std::printf("restore: the driver's key's access rights put back, read back so: %s\n", put ? "yes" : "NO");
        restored = put;
    }
    const RollbackPolicy policy = ReadRollbackPolicy();
    if (policy.set != state.rollbackPolicy.set || policy.value != state.rollbackPolicy.value) {
        const bool put = WriteRollbackPolicy(state.rollbackPolicy);
        std::printf("restore: the rollback policy put back: %s\n", put ? "yes" : "NO");
        restored = restored && put;
    }
    ::MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    for (const std::wstring& product : RelatedProducts(upgradeCode)) {
        unsigned busySeconds = 0;
        const UINT removed = UntilInstallerFree(
            [&] { return ::MsiConfigureProductExW(product.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT, L"REBOOT=ReallySuppress"); },
            busySeconds);
        std::printf("restore: product %s removed: %u%s\n", Narrow(product).c_str(), removed,
                    busySeconds > 0 ? (", after " + std::to_string(busySeconds) + " s of another installation").c_str() : "");
        restored = restored && (removed == ERROR_SUCCESS || removed == ERROR_SUCCESS_REBOOT_REQUIRED);
    }
    // The record a removal may keep, and the choice: the package's key was
    // not there before the run.
    RegistryKey software;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSoftwareKey, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, software.Out()) == ERROR_SUCCESS) {
        const std::wstring name = std::wstring(kChoiceKeyPath).substr(std::wstring(kSoftwareKey).size() + 1);
        const LSTATUS deleted = ::RegDeleteTreeW(software.Get(), name.c_str());
        restored = restored && (deleted == ERROR_SUCCESS || deleted == ERROR_FILE_NOT_FOUND);
    }
    if (state.driverKeysExisting == kDriverKeyCount) {
        restored = WriteSetting(state.setting) && restored;
    } else {
        restored = DeleteDriverKeysMade(state.driverKeysExisting) && restored;
    }
    if (scope == RestoreScope::Whole && state.schedulerHistory >= 0 && SchedulerHistoryEnabled() != state.schedulerHistory) {
        const bool put = EnableSchedulerHistory(state.schedulerHistory == 1);
        std::printf("restore: the scheduler's history %s again: %s\n", state.schedulerHistory == 1 ? "on" : "off", put ? "yes" : "NO");
        restored = restored && put;
    }
    const Setting now = ReadSetting();
    std::printf("restore: the driver's setting is %s (before the run: %s)\n", Describe(now).c_str(), Describe(state.setting).c_str());
    std::fflush(stdout);
    return restored && Describe(now) == Describe(state.setting);
}

std::vector<std::wstring> PendingRenameSources(const std::wstring& multiString) {
    std::vector<std::wstring> sources;
    bool source = true;
    for (size_t at = 0; at < multiString.size();) {
        const size_t end = std::min(multiString.find(L'\0', at), multiString.size());
        // A source is never empty: an empty string there is the list's end.
        if (TOLVANE_FAULTY(EmptyTargetEndsList, end == at, source && end == at)) {
            break;
        }
        if (TOLVANE_FAULTY(RenameTargetsListed, true, source)) {
            sources.push_back(multiString.substr(at, end - at));
        }
        source = !source;
        at = end + 1;
    }
    return sources;
}

std::vector<std::wstring> ReadPendingRenames() {
    RegistryKey key;
    DWORD size = 0;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kSessionManagerKeyPath, 0, KEY_READ | KEY_WOW64_64KEY, key.Out()) != ERROR_SUCCESS ||
        ::RegQueryValueExW(key.Get(), kPendingRenames, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return {};
    }
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    if (::RegQueryValueExW(key.Get(), kPendingRenames, nullptr, nullptr, reinterpret_cast<BYTE*>(&text[0]), &size) != ERROR_SUCCESS) {
        return {};
    }
    text.resize(size / sizeof(wchar_t));
    return PendingRenameSources(text);
}

std::vector<std::wstring> AddedSince(const std::vector<std::wstring>& before, const std::vector<std::wstring>& after) {
    std::vector<std::wstring> added;
    for (const std::wstring& entry : after) {
        if (TOLVANE_FAULTY(PendingBeforeCounted, true, std::find(before.begin(), before.end(), entry) == before.end())) {
            added.push_back(entry);
        }
    }
    return added;
}
