// The version block, through the version API and as a raw tree.

#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "tests/exe_checker/exe_checks.h"
#include "tests/exe_checker/version_tree.h"

void CheckVersion(Checks& checks, HMODULE module, const std::wstring& path) {
    checks.Case("version block");
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<BYTE> block(size);
    if (!checks.Expect(size != 0 && ::GetFileVersionInfoW(path.c_str(), 0, size, block.data()), "no version information")) {
        return;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    if (checks.Expect(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) && fixedSize >= sizeof(*fixed),
                      "no fixed file information")) {
        const struct {
            const char* name;
            DWORD actual, expected;
        } fields[] = {
            {"signature", fixed->dwSignature, 0xFEEF04BD},
            {"file version (high)", fixed->dwFileVersionMS, kVersionHigh},
            {"file version (low)", fixed->dwFileVersionLS, kVersionLow},
            {"product version (high)", fixed->dwProductVersionMS, kVersionHigh},
            {"product version (low)", fixed->dwProductVersionLS, kVersionLow},
            {"flags mask", fixed->dwFileFlagsMask, 0x3F},
            {"flags", fixed->dwFileFlags, VS_FF_SPECIALBUILD},
            {"operating system", fixed->dwFileOS, VOS__WINDOWS32},
            {"file type", fixed->dwFileType, VFT_APP},
            {"file subtype", fixed->dwFileSubtype, 0},
            {"file date (high)", fixed->dwFileDateMS, 0},
            {"file date (low)", fixed->dwFileDateLS, 0},
        };
        for (const auto& field : fields) {
            checks.Expect(field.actual == field.expected, "%s: 0x%08lX, expected 0x%08lX", field.name, field.actual, field.expected);
        }
    }
    WORD* translation = nullptr;
    UINT translationSize = 0;
    if (checks.Expect(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &translationSize),
                      "no translation")) {
        checks.Expect(translationSize == 2 * sizeof(WORD) && translation[0] == 0x0412 && translation[1] == 949,
                      "translation %u bytes: 0x%04X/%u, expected one pair 0x0412/949", translationSize, translation[0], translation[1]);
    }

    // The strings: their values through the version API, their order and
    // completeness from the raw tree.
    const struct {
        const wchar_t* name;
        const wchar_t* value;  // null: ours to choose, only required to be there
    } strings[] = {
        {L"CompanyName", nullptr}, {L"FileVersion", kVersionText}, {L"LegalCopyright", nullptr},
        {L"ProductVersion", kVersionText}, {L"SpecialBuild", kSpecialBuild},
    };
    for (const auto& item : strings) {
        wchar_t* value = nullptr;
        UINT chars = 0;
        const std::wstring query = std::wstring(L"\\StringFileInfo\\041203b5\\") + item.name;
        const bool found = ::VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &chars) && value;
        if (checks.Expect(found, "no %s string", Narrow(item.name).c_str()) && item.value) {
            checks.Expect(std::wcscmp(value, item.value) == 0, "%s is \"%s\", expected \"%s\"", Narrow(item.name).c_str(),
                          Narrow(value).c_str(), Narrow(item.value).c_str());
        }
        if (found && !item.value) {
            checks.Expect(value[0] != L'\0', "%s is empty", Narrow(item.name).c_str());
        }
    }

    const BYTE* raw = nullptr;
    DWORD rawSize = 0;
    if (!checks.Expect(LoadResourceBytes(module, RT_VERSION, kVersionResourceId, kKorean, raw, rawSize), "no version resource 1 in Korean")) {
        return;
    }
    VersionNode root;
    std::string error;
    const bool parsed = ParseVersionTree(raw, rawSize, root, error);  // before its message reads the error
    if (!checks.Expect(parsed, "version tree: %s", error.c_str())) {
        return;
    }
    auto keys = [](const VersionNode& node) {
        std::vector<std::wstring> names;
        for (const auto& child : node.children) {
            names.push_back(child.key);
        }
        return names;
    };
    checks.Expect(root.key == L"VS_VERSION_INFO", "root key \"%s\"", Narrow(root.key).c_str());
    const std::vector<std::wstring> top = {L"StringFileInfo", L"VarFileInfo"};
    if (!checks.Expect(keys(root) == top, "the version block holds other blocks than StringFileInfo, VarFileInfo")) {
        return;
    }
    const VersionNode& stringInfo = root.children[0];
    const std::vector<std::wstring> tables = {L"041203b5"};
    if (checks.Expect(keys(stringInfo) == tables, "StringFileInfo holds other tables than one \"041203b5\"")) {
        const std::vector<std::wstring> order = {L"CompanyName", L"FileVersion", L"LegalCopyright", L"ProductVersion", L"SpecialBuild"};
        std::wstring seen;
        for (const auto& key : keys(stringInfo.children[0])) {
            seen += key + L" ";
        }
        checks.Expect(keys(stringInfo.children[0]) == order, "strings in this order: %s", Narrow(seen).c_str());
    }
    const std::vector<std::wstring> variables = {L"Translation"};
    checks.Expect(keys(root.children[1]) == variables, "VarFileInfo holds other entries than one Translation");
}
