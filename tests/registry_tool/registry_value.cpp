// Sets, shows and guards one registry value under HKEY_LOCAL_MACHINE exactly,
// for the package tests: any type, any bytes (reg.exe cannot write every
// value, nor show its bytes as they are).
//
//   tolvane_registry_value show <key> <name>        prints "<type> <hex bytes>", "no value" or "no key"
//   tolvane_registry_value set <key> <name> <type> [<hex bytes>]
//   tolvane_registry_value deny-writes <key>        an access list that lets everyone read, nobody write
//   tolvane_registry_value allow-writes <key>       an access list that lets everyone do everything
//   tolvane_registry_value deny-reads <key>         an access list that lets everyone write, nobody read
//
// <key> is a path below HKEY_LOCAL_MACHINE, in the 64-bit view. Exit code:
// 0 done, 1 refused (with the error), kExitUsage for a wrong command line.

#include <windows.h>

#include <sddl.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/common/check.h"
#include "tests/common/unique_handle.h"

namespace {

constexpr REGSAM kView = KEY_WOW64_64KEY;
constexpr wchar_t kReadOnlyForEveryone[] = L"D:P(A;OICI;KR;;;WD)";
constexpr wchar_t kAllForEveryone[] = L"D:P(A;OICI;KA;;;WD)";
// KEY_SET_VALUE | KEY_CREATE_SUB_KEY | DELETE | WRITE_DAC: writing values
// and keys, deleting and changing the access list, but no reading.
constexpr wchar_t kWriteOnlyForEveryone[] = L"D:P(A;OICI;0x50006;;;WD)";

int Refused(const char* what, LONG status) {
    std::fprintf(stderr, "%s: error %ld\n", what, status);
    return 1;
}

bool ParseHex(const wchar_t* text, std::vector<BYTE>& bytes) {
    const size_t length = std::wcslen(text);
    if (length % 2 != 0) {
        return false;
    }
    for (size_t i = 0; i < length; i += 2) {
        wchar_t pair[3] = {text[i], text[i + 1], L'\0'};
        wchar_t* end = nullptr;
        const unsigned long byte = std::wcstoul(pair, &end, 16);
        if (end != pair + 2) {
            return false;
        }
        bytes.push_back(static_cast<BYTE>(byte));
    }
    return true;
}

int Show(const wchar_t* path, const wchar_t* name) {
    RegistryKey key;
    const LONG opened = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_QUERY_VALUE | kView, key.Out());
    if (opened == ERROR_FILE_NOT_FOUND) {
        std::printf("no key\n");
        return 0;
    }
    if (opened != ERROR_SUCCESS) {
        return Refused("open", opened);
    }
    DWORD type = REG_NONE;
    DWORD size = 0;
    LONG status = ::RegQueryValueExW(key.Get(), name, nullptr, &type, nullptr, &size);
    std::vector<BYTE> data(size);
    if (status == ERROR_SUCCESS) {
        status = ::RegQueryValueExW(key.Get(), name, nullptr, &type, data.empty() ? nullptr : data.data(), &size);
    }
    if (status == ERROR_FILE_NOT_FOUND) {
        std::printf("no value\n");
        return 0;
    }
    if (status != ERROR_SUCCESS) {
        return Refused("query", status);
    }
    std::printf("%lu ", type);
    for (DWORD i = 0; i < size; ++i) {
        std::printf("%02x", data[i]);
    }
    std::printf("\n");
    return 0;
}

int Set(const wchar_t* path, const wchar_t* name, const wchar_t* typeText, const wchar_t* hex) {
    std::vector<BYTE> data;
    wchar_t* end = nullptr;
    const unsigned long type = std::wcstoul(typeText, &end, 10);
    if (*end != L'\0' || !ParseHex(hex, data)) {
        return kExitUsage;
    }
    RegistryKey key;
    LONG status = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_SET_VALUE | kView, nullptr, key.Out(), nullptr);
    if (status != ERROR_SUCCESS) {
        return Refused("create", status);
    }
    status = ::RegSetValueExW(key.Get(), name, 0, type, data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()));
    return status == ERROR_SUCCESS ? 0 : Refused("set", status);
}

int SetAccess(const wchar_t* path, const wchar_t* sddl) {
    LocalMemory descriptor;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, descriptor.Out(), nullptr)) {
        return Refused("descriptor", static_cast<LONG>(::GetLastError()));
    }
    RegistryKey key;
    LONG status = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, WRITE_DAC | kView, key.Out());
    if (status == ERROR_SUCCESS) {
        status = ::RegSetKeySecurity(key.Get(), DACL_SECURITY_INFORMATION, descriptor.Get());
    }
    return status == ERROR_SUCCESS ? 0 : Refused("access list", status);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"show" && argc == 4) {
        return Show(argv[2], argv[3]);
    }
    if (command == L"set" && (argc == 5 || argc == 6)) {
        return Set(argv[2], argv[3], argv[4], argc == 6 ? argv[5] : L"");
    }
    if (command == L"deny-writes" && argc == 3) {
        return SetAccess(argv[2], kReadOnlyForEveryone);
    }
    if (command == L"allow-writes" && argc == 3) {
        return SetAccess(argv[2], kAllForEveryone);
    }
    if (command == L"deny-reads" && argc == 3) {
        return SetAccess(argv[2], kWriteOnlyForEveryone);
    }
    std::fprintf(stderr,
                 "usage: tolvane_registry_value show KEY NAME | set KEY NAME TYPE [HEX] | deny-writes KEY | allow-writes KEY | deny-reads KEY\n");
    return kExitUsage;
}
