// Reads a built tolvane.exe the way Windows does (as a data file, through the
// resource and version APIs) plus its PE headers, and compares everything
// with the tables below.
//
//   tolvane_check_exe <tolvane.exe> x86|amd64
//
// x86 is the product; amd64 is the x86_64 test build, which may differ only
// in what follows from its processor. Exit code: the number of failed checks.

#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

#include "tests/common/check.h"
#include "tests/common/text.h"
#include "tests/exe_checker/mini_xml.h"
#include "tests/exe_checker/pe_file.h"
#include "tests/exe_checker/version_tree.h"

namespace {

constexpr WORD kKorean = MAKELANGID(LANG_KOREAN, SUBLANG_DEFAULT);        // 0x0412
constexpr WORD kEnglishUs = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);  // 0x0409
constexpr UINT kWorkerDialog = 102;
constexpr UINT kAppIconGroup = 128;
constexpr UINT kApplicationManifest = 1;
constexpr UINT kElevationManifest = 130;
constexpr UINT kVersionResource = 1;
constexpr int kResourceManifest = 24;

struct ImageFlag {
    const char* name;
    WORD flag;
};

struct Target {
    const char* name;
    WORD machine;
    WORD optionalMagic;
    const char* manifestArchitecture;
    // The hardening flag that only this processor's images have: an x86
    // image without frame-based exception handlers says so, which SafeSEH
    // checks accept; a 64-bit image takes addresses from all of its space.
    ImageFlag processorFlag;
};
constexpr Target kTargets[] = {
    {"x86", IMAGE_FILE_MACHINE_I386, IMAGE_NT_OPTIONAL_HDR32_MAGIC, "x86", {"NO_SEH", IMAGE_DLLCHARACTERISTICS_NO_SEH}},
    {"amd64", IMAGE_FILE_MACHINE_AMD64, IMAGE_NT_OPTIONAL_HDR64_MAGIC, "amd64",
     {"HIGH_ENTROPY_VA", IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA}},
};

// DLLs that Windows, from 6.0 on, lists under
// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs: the
// loader maps them from System32 only, whatever folder the exe is in.
const std::set<std::string> kKnownDlls = {
    "ADVAPI32.DLL", "COMDLG32.DLL", "GDI32.DLL",    "IMAGEHLP.DLL", "KERNEL32.DLL", "MSVCRT.DLL",  "OLE32.DLL", "OLEAUT32.DLL",
    "PSAPI.DLL",    "SETUPAPI.DLL", "SHELL32.DLL",  "SHLWAPI.DLL",  "USER32.DLL",   "WLDAP32.DLL", "WS2_32.DLL",
};
// Not a KnownDLL: the process takes it from the side-by-side store, as the
// application manifest's dependency names it.
constexpr char kCommonControlsDll[] = "COMCTL32.DLL";

// --- PE header ---

void CheckHeader(Checks& checks, const PeFacts& pe, const Target& target) {
    struct Field {
        const char* name;
        unsigned actual, expected;
    };
    const Field fields[] = {
        {"machine", pe.machine, target.machine},
        {"optional header magic", pe.optionalMagic, target.optionalMagic},
        {"subsystem (GUI)", pe.subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI},
        {"major OS version", pe.majorOsVersion, 6},
        {"minor OS version", pe.minorOsVersion, 0},
        {"major subsystem version", pe.majorSubsystemVersion, 6},
        {"minor subsystem version", pe.minorSubsystemVersion, 0},
        {"link time stamp (none, for reproducible builds)", pe.timeDateStamp, 0},
        {"relocations stripped flag", static_cast<unsigned>(pe.characteristics & IMAGE_FILE_RELOCS_STRIPPED), 0},
    };
    for (const auto& field : fields) {
        checks.Expect(field.actual == field.expected, "%s: 0x%X, expected 0x%X", field.name, field.actual, field.expected);
    }
    const ImageFlag required[] = {
        {"DYNAMIC_BASE", IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE},
        {"NX_COMPAT", IMAGE_DLLCHARACTERISTICS_NX_COMPAT},
        {"TERMINAL_SERVER_AWARE", IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE},
        target.processorFlag,
    };
    for (const auto& flag : required) {
        checks.Expect((pe.dllCharacteristics & flag.flag) != 0, "DllCharacteristics 0x%04X lacks %s", pe.dllCharacteristics, flag.name);
    }
    // It would refuse to start unless signed with a certificate the kernel trusts.
    checks.Expect((pe.dllCharacteristics & IMAGE_DLLCHARACTERISTICS_FORCE_INTEGRITY) == 0,
                  "DllCharacteristics 0x%04X has FORCE_INTEGRITY", pe.dllCharacteristics);
    checks.Expect(pe.relocationDirectorySize > 0, "no relocation directory: the image cannot really relocate");

    for (const PeSection& section : pe.sections) {
        const DWORD writableCode = IMAGE_SCN_MEM_WRITE | IMAGE_SCN_MEM_EXECUTE;
        checks.Expect((section.characteristics & writableCode) != writableCode, "section %s is both writable and executable",
                      section.name.c_str());
        checks.Expect((section.characteristics & IMAGE_SCN_MEM_SHARED) == 0, "section %s is shared between processes",
                      section.name.c_str());
    }
}

// --- the resource list ---

std::wstring ResourceId(LPCWSTR id) {
    return IS_INTRESOURCE(id) ? std::to_wstring(reinterpret_cast<ULONG_PTR>(id)) : std::wstring(L"\"") + id + L"\"";
}

using ResourceSet = std::set<std::wstring>;

BOOL CALLBACK OnLanguage(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR found) {
    wchar_t lang[8];
    std::swprintf(lang, 8, L"%04X", language);
    reinterpret_cast<ResourceSet*>(found)->insert(ResourceId(type) + L"/" + ResourceId(name) + L"/" + lang);
    return TRUE;
}

BOOL CALLBACK OnName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR found) {
    ::EnumResourceLanguagesW(module, type, name, &OnLanguage, found);
    return TRUE;
}

BOOL CALLBACK OnType(HMODULE module, LPWSTR type, LONG_PTR found) {
    ::EnumResourceNamesW(module, type, &OnName, found);
    return TRUE;
}

void CheckResourceList(Checks& checks, HMODULE module) {
    checks.Case("resource list");
    const ResourceSet expected = {
        L"3/1/0412", L"3/2/0412", L"3/3/0412", L"3/4/0412", L"3/5/0412",  // icon images
        L"5/102/0412",                                                    // worker dialog
        L"14/128/0412",                                                   // icon group
        L"16/1/0412",                                                     // version block
        L"24/1/0409", L"24/130/0409",                                     // manifests
    };
    ResourceSet actual;
    ::EnumResourceTypesW(module, &OnType, reinterpret_cast<LONG_PTR>(&actual));
    for (const auto& entry : expected) {
        checks.Expect(actual.count(entry) == 1, "missing resource type/name/language %s", Narrow(entry).c_str());
    }
    for (const auto& entry : actual) {
        checks.Expect(expected.count(entry) == 1, "unexpected resource type/name/language %s", Narrow(entry).c_str());
    }
}

bool LoadResourceBytes(HMODULE module, LPCWSTR type, UINT id, WORD language, const BYTE*& data, DWORD& size) {
    const HRSRC resource = ::FindResourceExW(module, type, MAKEINTRESOURCEW(id), language);
    if (resource == nullptr) {
        return false;
    }
    data = static_cast<const BYTE*>(::LockResource(::LoadResource(module, resource)));
    size = ::SizeofResource(module, resource);
    return data != nullptr;
}

// --- dialog template 102 ---

class TemplateReader {
public:
    TemplateReader(const BYTE* data, DWORD size) : m_data(data), m_size(size) {}
    bool ok() const { return m_ok; }
    WORD Word() { return Take<WORD>(); }
    DWORD Dword() { return Take<DWORD>(); }
    short Short() { return Take<short>(); }
    BYTE Byte() { return Take<BYTE>(); }
    // A string, or an ordinal written as 0xFFFF and a word ("#n"); empty for 0.
    std::wstring StringOrOrdinal() {
        if (Peek() == 0xFFFF) {
            Word();
            return L"#" + std::to_wstring(Word());
        }
        return String();
    }
    std::wstring String() {
        std::wstring text;
        for (wchar_t c = static_cast<wchar_t>(Word()); m_ok && c != 0; c = static_cast<wchar_t>(Word())) {
            text += c;
        }
        return text;
    }
    void AlignDword() { m_offset = (m_offset + 3) & ~static_cast<size_t>(3); }
    void Skip(size_t bytes) { m_offset += bytes; }

private:
    WORD Peek() {
        const size_t saved = m_offset;
        const WORD value = Word();
        m_offset = saved;
        return value;
    }
    template <typename T>
    T Take() {
        T value{};
        if (m_offset + sizeof(T) > m_size) {
            m_ok = false;
            return value;
        }
        std::memcpy(&value, m_data + m_offset, sizeof(T));
        m_offset += sizeof(T);
        return value;
    }

    const BYTE* m_data;
    size_t m_size;
    size_t m_offset = 0;
    bool m_ok = true;
};

void CheckDialog(Checks& checks, HMODULE module) {
    checks.Case("dialog template 102");
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!checks.Expect(LoadResourceBytes(module, RT_DIALOG, kWorkerDialog, kKorean, data, size), "no dialog 102 in Korean")) {
        return;
    }
    TemplateReader reader(data, size);
    struct Number {
        const char* name;
        long long actual, expected;
    };
    const WORD version = reader.Word();
    const WORD signature = reader.Word();
    const DWORD helpId = reader.Dword();
    const DWORD exStyle = reader.Dword();
    const DWORD style = reader.Dword();
    const WORD itemCount = reader.Word();
    const short x = reader.Short(), y = reader.Short(), cx = reader.Short(), cy = reader.Short();
    const std::wstring menu = reader.StringOrOrdinal();
    const std::wstring windowClass = reader.StringOrOrdinal();
    const std::wstring caption = reader.String();
    const WORD pointSize = reader.Word();
    const WORD weight = reader.Word();
    const BYTE italic = reader.Byte();
    const BYTE charset = reader.Byte();
    const std::wstring typeface = reader.String();
    const Number header[] = {
        {"version", version, 1}, {"signature", signature, 0xFFFF}, {"help id", helpId, 0},
        {"extended style", exStyle, 0x00040000}, {"style", style, 0x80C800C8}, {"control count", itemCount, 3},
        {"x", x, 0}, {"y", y, 0}, {"width", cx, 205}, {"height", cy, 47},
        {"font size", pointSize, 9}, {"font weight", weight, 0}, {"italic", italic, 0}, {"character set", charset, 1},
    };
    for (const auto& field : header) {
        checks.Expect(field.actual == field.expected, "dialog %s: %lld (0x%llX), expected %lld (0x%llX)", field.name, field.actual,
                      field.actual, field.expected, field.expected);
    }
    checks.Expect(menu.empty(), "dialog has a menu");
    checks.Expect(windowClass.empty(), "dialog has its own window class %s", Narrow(windowClass).c_str());
    checks.Expect(caption == L"Tolvane", "dialog caption \"%s\"", Narrow(caption).c_str());
    checks.Expect(typeface == L"MS Shell Dlg", "dialog font \"%s\"", Narrow(typeface).c_str());

    struct Control {
        const wchar_t* windowClass;  // the system's ordinal classes
        long id;
        const wchar_t* text;
        short x, y, cx, cy;
        DWORD style;
    };
    const Control controls[] = {
        {L"#128", IDOK, L"확인", 93, 26, 50, 14, 0x50010001},
        {L"#128", IDCANCEL, L"취소", 147, 26, 50, 14, 0x50010000},
        {L"#130", -1, L"TODO: 여기에 대화 상자 컨트롤을 배치합니다.", 19, 11, 166, 8, 0x50020001},
    };
    for (size_t index = 0; index < sizeof(controls) / sizeof(controls[0]) && index < itemCount; ++index) {
        const Control& want = controls[index];
        reader.AlignDword();
        const DWORD itemHelpId = reader.Dword();
        const DWORD itemExStyle = reader.Dword();
        const DWORD itemStyle = reader.Dword();
        const short ix = reader.Short(), iy = reader.Short(), icx = reader.Short(), icy = reader.Short();
        const long id = static_cast<LONG>(reader.Dword());
        const std::wstring itemClass = reader.StringOrOrdinal();
        const std::wstring text = reader.StringOrOrdinal();
        const WORD extraBytes = reader.Word();
        reader.Skip(extraBytes);
        const Number fields[] = {
            {"help id", itemHelpId, 0}, {"extended style", itemExStyle, 0}, {"style", itemStyle, want.style},
            {"x", ix, want.x}, {"y", iy, want.y}, {"width", icx, want.cx}, {"height", icy, want.cy},
            {"id", id, want.id}, {"creation data bytes", extraBytes, 0},
        };
        for (const auto& field : fields) {
            checks.Expect(field.actual == field.expected, "control %zu %s: %lld (0x%llX), expected %lld (0x%llX)", index + 1,
                          field.name, field.actual, field.actual, field.expected, field.expected);
        }
        checks.Expect(itemClass == want.windowClass, "control %zu class %s, expected %s", index + 1, Narrow(itemClass).c_str(),
                      Narrow(want.windowClass).c_str());
        checks.Expect(text == want.text, "control %zu text \"%s\"", index + 1, Narrow(text).c_str());
    }
    checks.Expect(reader.ok(), "dialog template truncated");
}

// --- icon group 128 ---

#pragma pack(push, 1)
struct GroupIconHeader {
    WORD reserved, type, count;
};
struct GroupIconEntry {
    BYTE width, height, colorCount, reserved;
    WORD planes, bitCount;
    DWORD bytesInRes;
    WORD id;
};
#pragma pack(pop)

void CheckIcons(Checks& checks, HMODULE module) {
    checks.Case("icon group 128");
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!checks.Expect(LoadResourceBytes(module, RT_GROUP_ICON, kAppIconGroup, kKorean, data, size), "no icon group 128 in Korean")) {
        return;
    }
    GroupIconHeader header;
    if (!checks.Expect(size >= sizeof(header), "icon group truncated")) {
        return;
    }
    std::memcpy(&header, data, sizeof(header));
    const int sizes[] = {16, 24, 32, 48, 64};
    checks.Expect(header.type == 1 && header.count == 5, "icon group type %u with %u images, expected 1 with 5", header.type, header.count);
    for (WORD index = 0; index < header.count && index < 5; ++index) {
        GroupIconEntry entry;
        if (!checks.Expect(size >= sizeof(header) + (index + 1) * sizeof(entry), "icon group truncated")) {
            return;
        }
        std::memcpy(&entry, data + sizeof(header) + index * sizeof(entry), sizeof(entry));
        checks.Expect(entry.width == sizes[index] && entry.height == sizes[index], "image %u is %ux%u, expected %d",
                      index + 1, entry.width, entry.height, sizes[index]);
        checks.Expect(entry.bitCount == 32, "image %u has %u bits per pixel", index + 1, entry.bitCount);
        checks.Expect(entry.id == index + 1, "image %u has resource id %u", index + 1, entry.id);
        const BYTE* image = nullptr;
        DWORD imageSize = 0;
        if (checks.Expect(LoadResourceBytes(module, RT_ICON, entry.id, kKorean, image, imageSize), "icon image %u missing in Korean", entry.id)) {
            BITMAPINFOHEADER bitmap = {};
            std::memcpy(&bitmap, image, imageSize >= sizeof(bitmap) ? sizeof(bitmap) : 0);
            checks.Expect(imageSize == entry.bytesInRes, "icon image %u: %lu bytes, the group says %lu", entry.id, imageSize, entry.bytesInRes);
            checks.Expect(bitmap.biWidth == sizes[index] && bitmap.biHeight == 2 * sizes[index] && bitmap.biBitCount == 32,
                          "icon image %u bitmap %ldx%ld at %u bits", entry.id, bitmap.biWidth, bitmap.biHeight, bitmap.biBitCount);
        }
    }
}

// --- manifests ---

constexpr char kAsmV1[] = "urn:schemas-microsoft-com:asm.v1";
constexpr char kAsmV3[] = "urn:schemas-microsoft-com:asm.v3";
constexpr char kWindowsSettings2005[] = "http://schemas.microsoft.com/SMI/2005/WindowsSettings";

// An element reached from the root by (local name, namespace) steps.
struct Step {
    const char* name;
    const char* ns;
};

const XmlElement* Find(const XmlElement& root, const std::vector<Step>& path) {
    const XmlElement* element = &root;
    for (const auto& step : path) {
        element = element ? element->Child(step.name, step.ns) : nullptr;
    }
    return element;
}

struct AttributeRule {
    std::vector<Step> path;
    const char* attribute;  // null: the element's text
    const char* expected;   // null: the attribute must be absent
};

const std::vector<Step> kCommonControlsIdentity = {
    {"dependency", kAsmV1}, {"dependentAssembly", kAsmV1}, {"assemblyIdentity", kAsmV1}};

// Manifest `id` in US English, read as UTF-8 with its byte-order mark.
bool ReadManifest(HMODULE module, UINT id, XmlDocument& document, std::string& error) {
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!LoadResourceBytes(module, MAKEINTRESOURCEW(kResourceManifest), id, kEnglishUs, data, size)) {
        error = "no manifest " + std::to_string(id) + " in language 0x0409";
        return false;
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.rfind("\xEF\xBB\xBF", 0) != 0) {
        error = "no UTF-8 byte-order mark";
        return false;
    }
    if (!ParseXml(bytes.substr(3), document, error)) {
        error = "not well-formed: " + error;
        return false;
    }
    return true;
}

void CheckManifest(Checks& checks, HMODULE module, UINT id, const std::vector<std::string>& rootChildren,
                   const std::vector<AttributeRule>& rules) {
    checks.Case("manifest " + std::to_string(id));
    XmlDocument document;
    std::string error;
    if (!checks.Expect(ReadManifest(module, id, document, error), "%s", error.c_str())) {
        return;
    }
    const struct {
        const char* name;
        const char* value;
    } declaration[] = {{"version", "1.0"}, {"encoding", "UTF-8"}, {"standalone", "yes"}};
    for (const auto& item : declaration) {
        const auto found = document.declaration.find(item.name);
        checks.Expect(found != document.declaration.end() && found->second == item.value, "XML declaration %s is not \"%s\"",
                      item.name, item.value);
    }
    const XmlElement& root = document.root;
    checks.Expect(root.name == "assembly" && root.nameSpace == kAsmV1, "root <%s> in \"%s\"", root.name.c_str(), root.nameSpace.c_str());
    std::vector<std::string> children;
    for (const auto& child : root.children) {
        children.push_back(child.name);
    }
    checks.Expect(children == rootChildren, "the assembly holds other elements than expected (%zu)", children.size());
    for (const auto& rule : rules) {
        const XmlElement* element = Find(root, rule.path);
        const std::string where = rule.path.empty() ? "assembly" : rule.path.back().name;
        if (!checks.Expect(element != nullptr, "no single <%s> where expected", where.c_str())) {
            continue;
        }
        if (rule.attribute == nullptr) {
            checks.Expect(element->text == rule.expected, "<%s> holds \"%s\", expected \"%s\"", where.c_str(), element->text.c_str(), rule.expected);
            continue;
        }
        const std::string* value = element->Attribute(rule.attribute);
        if (rule.expected == nullptr) {
            checks.Expect(value == nullptr, "<%s> has %s, expected none", where.c_str(), rule.attribute);
        } else {
            checks.Expect(value && *value == rule.expected, "<%s> %s is \"%s\", expected \"%s\"", where.c_str(), rule.attribute,
                          value ? value->c_str() : "(absent)", rule.expected);
        }
    }
}

void CheckManifests(Checks& checks, HMODULE module, const Target& target) {
    const std::vector<Step>& identity = kCommonControlsIdentity;
    const std::vector<Step> level = {{"trustInfo", kAsmV3}, {"security", kAsmV3}, {"requestedPrivileges", kAsmV3},
                                     {"requestedExecutionLevel", kAsmV3}};
    const std::vector<Step> dpiAware = {{"application", kAsmV3}, {"windowsSettings", kAsmV3}, {"dpiAware", kWindowsSettings2005}};
    CheckManifest(checks, module, kApplicationManifest, {"dependency", "trustInfo", "application"},
                  {
                      {{}, "manifestVersion", "1.0"},
                      {identity, "type", "win32"},
                      {identity, "name", "Microsoft.Windows.Common-Controls"},
                      {identity, "version", "6.0.0.0"},
                      {identity, "processorArchitecture", target.manifestArchitecture},
                      {identity, "publicKeyToken", "6595b64144ccf1df"},
                      {identity, "language", "*"},
                      {level, "level", "requireAdministrator"},
                      {level, "uiAccess", "false"},
                      {dpiAware, nullptr, "true"},
                  });
    CheckManifest(checks, module, kElevationManifest, {"trustInfo"},
                  {
                      {{}, "manifestVersion", "1.0"},
                      {level, "level", "requireAdministrator"},
                      {level, "uiAccess", nullptr},
                  });
}

// Every DLL the exe imports comes from System32 alone, wherever the exe is:
// a KnownDLL, or the common controls through the manifest's dependency.
void CheckImports(Checks& checks, const PeFacts& pe, HMODULE module, const Target& target) {
    checks.Case("imports");
    std::string error;
    checks.Expect(!pe.importedDlls.empty(), "no imports found");
    for (std::string dll : pe.importedDlls) {
        for (char& c : dll) {
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        if (dll != kCommonControlsDll) {
            checks.Expect(kKnownDlls.count(dll) == 1, "imports from %s, which is not a KnownDLL", dll.c_str());
            continue;
        }
        XmlDocument manifest;
        const XmlElement* identity = nullptr;
        if (ReadManifest(module, kApplicationManifest, manifest, error)) {
            identity = Find(manifest.root, kCommonControlsIdentity);
        }
        const std::string* name = identity ? identity->Attribute("name") : nullptr;
        const std::string* architecture = identity ? identity->Attribute("processorArchitecture") : nullptr;
        checks.Expect(name && *name == "Microsoft.Windows.Common-Controls" && architecture &&
                          *architecture == target.manifestArchitecture,
                      "imports from %s, but manifest 1 names no common controls for %s", dll.c_str(), target.manifestArchitecture);
    }
}

// --- version block ---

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
            {"file version (high)", fixed->dwFileVersionMS, 0x00010000},
            {"file version (low)", fixed->dwFileVersionLS, 0x00000003},
            {"product version (high)", fixed->dwProductVersionMS, 0x00010000},
            {"product version (low)", fixed->dwProductVersionLS, 0x00000003},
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
        {L"CompanyName", nullptr}, {L"FileVersion", L"1.0.0.3"}, {L"LegalCopyright", nullptr},
        {L"ProductVersion", L"1.0.0.3"}, {L"SpecialBuild", L"2012-02-09"},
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
    if (!checks.Expect(LoadResourceBytes(module, RT_VERSION, kVersionResource, kKorean, raw, rawSize), "no version resource 1 in Korean")) {
        return;
    }
    VersionNode root;
    std::string error;
    if (!checks.Expect(ParseVersionTree(raw, rawSize, root, error), "version tree: %s", error.c_str())) {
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tolvane_check_exe <tolvane.exe> x86|amd64\n");
        return 100;
    }
    const Target* target = nullptr;
    for (const auto& candidate : kTargets) {
        if (Narrow(argv[2]) == candidate.name) {
            target = &candidate;
        }
    }
    if (target == nullptr) {
        std::fprintf(stderr, "unknown target\n");
        return 100;
    }
    const std::wstring path = ToWindowsPath(argv[1]);

    Checks checks(target->name);
    checks.Case("PE header");
    PeFacts pe;
    std::string error;
    const bool readable = checks.Expect(ReadPeFile(path, pe, error), "cannot read the PE file: %s", error.c_str());
    if (readable) {
        CheckHeader(checks, pe, *target);
    }
    const HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (checks.Expect(module != nullptr, "cannot load the file as a data file (error %lu)", ::GetLastError())) {
        CheckResourceList(checks, module);
        CheckDialog(checks, module);
        CheckIcons(checks, module);
        CheckManifests(checks, module, *target);
        if (readable) {
            CheckImports(checks, pe, module, *target);
        }
        CheckVersion(checks, module, path);
        ::FreeLibrary(module);
    }
    std::printf("%s: %d failed check(s)\n", checks.Failures() ? "FAILED" : "PASSED", checks.Failures());
    return checks.Failures();
}
