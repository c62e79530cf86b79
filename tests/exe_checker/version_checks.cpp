// The version block, through the version API and as a raw tree.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

#include "tests/exe_checker/exe_checks.h"
#include "tests/exe_checker/version_tree.h"

namespace {

// Compared with dwSignature of the fixed information.
constexpr DWORD kFixedInfoSignature = 0xFEEF04BD;

// Packs two words with the first in the upper half: High(1, 2) is 0x00010002.
DWORD High(WORD first, WORD second) {
    return static_cast<DWORD>(first) << 16 | second;
}

// "041203b5": the string table of the block's one translation.
std::wstring StringTableName() {
    wchar_t name[9] = {};
    std::swprintf(name, std::size(name), L"%04x%04x", kResourceLanguage, kResourceCodePage);
    return name;
}

// Immediate children only, in stored order, so comparing these lists also checks order.
std::vector<std::wstring> Keys(const VersionNode& node) {
    std::vector<std::wstring> names;
    for (const auto& child : node.children) {
        names.push_back(child.key);
    }
    return names;
}

// Both the file and the product version must equal the packed version constants, and the file date
// must be zero. The size test comes before any field is read.
void CheckFixedInfo(Checks& checks, const std::vector<BYTE>& block) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    if (!checks.Expect(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize) && fixedSize >= sizeof(*fixed),
                       "no fixed file information")) {
        return;
    }
    const DWORD versionHigh = High(kVersionMajor, kVersionMinor);
    const DWORD versionLow = High(kVersionPatch, kVersionTweak);
    const struct {
        const char* name;
        DWORD actual, expected;
    } fields[] = {
        {"signature", fixed->dwSignature, kFixedInfoSignature},
        {"file version (high)", fixed->dwFileVersionMS, versionHigh},
        {"file version (low)", fixed->dwFileVersionLS, versionLow},
        {"product version (high)", fixed->dwProductVersionMS, versionHigh},
        {"product version (low)", fixed->dwProductVersionLS, versionLow},
        {"flags mask", fixed->dwFileFlagsMask, VS_FFI_FILEFLAGSMASK},
        {"flags", fixed->dwFileFlags, VS_FF_SPECIALBUILD},
        {"operating system", fixed->dwFileOS, VOS__WINDOWS32},
        {"file type", fixed->dwFileType, VFT_APP},
        {"file subtype", fixed->dwFileSubtype, VFT2_UNKNOWN},
        {"file date (high)", fixed->dwFileDateMS, 0},
        {"file date (low)", fixed->dwFileDateLS, 0},
    };
    for (const auto& field : fields) {
        checks.Expect(field.actual == field.expected, "%s: 0x%08lX, expected 0x%08lX", field.name, field.actual, field.expected);
    }
}

// The translation value must be exactly one language and code-page pair of words, 4 bytes in all.
void CheckTranslation(Checks& checks, const std::vector<BYTE>& block) {
    WORD* translation = nullptr;
    UINT translationSize = 0;
    if (checks.Expect(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &translationSize),
                      "no translation")) {
        checks.Expect(translationSize == 2 * sizeof(WORD) && translation[0] == kResourceLanguage && translation[1] == kResourceCodePage,
                      "translation %u bytes: 0x%04X/%u, expected one pair 0x%04X/%u", translationSize, translation[0], translation[1],
                      kResourceLanguage, kResourceCodePage);
    }
}

// The strings, in this order; a null value is ours to choose, only required
// to be there and not empty.
const struct {
    const wchar_t* name;
    const wchar_t* value;
} kStrings[] = {
    {L"CompanyName", nullptr}, {L"FileVersion", kVersionText}, {L"LegalCopyright", nullptr},
    {L"ProductVersion", kVersionText}, {L"SpecialBuild", kSpecialBuild},
};

// Fixed values must match exactly; a null one only needs to be present and non-empty. A missing
// string fails once and skips both value checks.
void CheckStrings(Checks& checks, const std::vector<BYTE>& block) {
    for (const auto& item : kStrings) {
        wchar_t* value = nullptr;
        UINT chars = 0;
        const std::wstring query = L"\\StringFileInfo\\" + StringTableName() + L"\\" + item.name;
        const bool found = ::VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &chars) && value;
        if (checks.Expect(found, "no %ls string", item.name) && item.value) {
            checks.Expect(std::wcscmp(value, item.value) == 0, "%ls is \"%s\", expected \"%s\"", item.name, Narrow(value).c_str(),
                          Narrow(item.value).c_str());
        }
        if (found && !item.value) {
            checks.Expect(value[0] != L'\0', "%ls is empty", item.name);
        }
    }
}

// What the API does not show: which blocks, tables and strings there are,
// and in what order.
void CheckTree(Checks& checks, HMODULE module) {
    const BYTE* raw = nullptr;
    DWORD rawSize = 0;
    if (!ExpectResourceBytes(checks, module, RT_VERSION, kVersionResourceId, "version resource", raw, rawSize)) {
        return;
    }
    VersionNode root;
    std::string error;
    const bool parsed = ParseVersionTree(raw, rawSize, root, error);  // before its message reads the error
    if (!checks.Expect(parsed, "version tree: %s", error.c_str())) {
        return;
    }
    checks.Expect(root.key == L"VS_VERSION_INFO", "root key \"%s\"", Narrow(root.key).c_str());
    const std::vector<std::wstring> top = {L"StringFileInfo", L"VarFileInfo"};
    // Returning here keeps the later children[0] and children[1] reads in range.
    if (!checks.Expect(Keys(root) == top, "the version block holds other blocks than StringFileInfo, VarFileInfo")) {
        return;
    }
    const VersionNode& stringInfo = root.children[0];
    const std::vector<std::wstring> tables = {StringTableName()};
    // The string order is checked only when exactly one table exists, which keeps children[0] in
    // range.
    if (checks.Expect(Keys(stringInfo) == tables, "StringFileInfo holds other tables than one \"%ls\"", tables[0].c_str())) {
        std::vector<std::wstring> order;
        for (const auto& item : kStrings) {
            order.push_back(item.name);
        }
        // seen lists the actual keys, space separated, for the failure message.
        std::wstring seen;
        for (const auto& key : Keys(stringInfo.children[0])) {
            seen += key + L" ";
        }
        checks.Expect(Keys(stringInfo.children[0]) == order, "strings in this order: %s", Narrow(seen).c_str());
    }
    const std::vector<std::wstring> variables = {L"Translation"};
    checks.Expect(Keys(root.children[1]) == variables, "VarFileInfo holds other entries than one Translation");
}

}  // namespace

// The version API copies the file's block at path into block for the fixed, translation and string
// checks; CheckTree reads the module's resource instead. A size of zero means there is no version
// information, and the && then skips the second call.
void CheckVersion(Checks& checks, HMODULE module, const std::wstring& path) {
    checks.Case("version block");
    // The handle output has no use here but must be supplied.
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<BYTE> block(size);
    if (!checks.Expect(size != 0 && ::GetFileVersionInfoW(path.c_str(), 0, size, block.data()), "no version information")) {
        return;
    }
    CheckFixedInfo(checks, block);
    CheckTranslation(checks, block);
    CheckStrings(checks, block);
    CheckTree(checks, module);
}
