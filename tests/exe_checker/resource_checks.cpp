// The resource list, the worker's dialog template and the icon group.

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <iterator>
#include <set>
#include <string>

#include "tests/exe_checker/exe_checks.h"

namespace {

// Integer ids print in decimal and string names in quotes, so the integer 102 and a name "102"
// give different entries.
std::wstring ResourceId(LPCWSTR id) {
    return IS_INTRESOURCE(id) ? std::to_wstring(reinterpret_cast<ULONG_PTR>(id)) : std::wstring(L"\"") + id + L"\"";
}

using ResourceSet = std::set<std::wstring>;

// The icon group's images, in order (resources 1 to 5).
constexpr int kIconSizes[] = {16, 24, 32, 48, 64};
// Every icon image must have this bit depth in both its group entry and its bitmap header.
constexpr WORD kIconBitsPerPixel = 32;
constexpr WORD kIconGroupType = 1;  // icons, not cursors

// Formats one found resource exactly as Entry does, with the language as four uppercase hex
// digits, so the two sets compare as plain strings. found carries the ResourceSet pointer through
// all three callbacks.
BOOL CALLBACK OnLanguage(HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR found) {
    wchar_t lang[8];
    std::swprintf(lang, 8, L"%04X", language);
    reinterpret_cast<ResourceSet*>(found)->insert(ResourceId(type) + L"/" + ResourceId(name) + L"/" + lang);
    return TRUE;
}

// Returning TRUE keeps the outer enumeration going; the nested call's result is not checked.
BOOL CALLBACK OnName(HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR found) {
    ::EnumResourceLanguagesW(module, type, name, &OnLanguage, found);
    return TRUE;
}

BOOL CALLBACK OnType(HMODULE module, LPWSTR type, LONG_PTR found) {
    ::EnumResourceNamesW(module, type, &OnName, found);
    return TRUE;
}

// "5/102/0412": type, name and language, as the list shows each.
std::wstring Entry(LPCWSTR type, UINT id, WORD language) {
    wchar_t lang[8];
    std::swprintf(lang, std::size(lang), L"%04X", language);
    return ResourceId(type) + L"/" + std::to_wstring(id) + L"/" + lang;
}

}  // namespace

// Builds the expected set of ten entries, five of them icon images, enumerates every type, name
// and language in the module, and compares in both directions so a missing resource and an extra
// one are each reported. The manifests are expected in US English and everything else in
// kResourceLanguage.
void CheckResourceList(Checks& checks, HMODULE module) {
    checks.Case("resource list");
    ResourceSet expected = {
        Entry(RT_DIALOG, kWorkerDialogId, kResourceLanguage),
        Entry(RT_GROUP_ICON, kAppIconId, kResourceLanguage),
        Entry(RT_VERSION, kVersionResourceId, kResourceLanguage),
        Entry(RT_MANIFEST, kApplicationManifestId, kEnglishUs),
        Entry(RT_MANIFEST, kElevationManifestId, kEnglishUs),
    };
    // Images are numbered from 1 to the size of kIconSizes, the same ids CheckIcons expects the
    // group entries to name.
    for (UINT image = 1; image <= std::size(kIconSizes); ++image) {
        expected.insert(Entry(RT_ICON, image, kResourceLanguage));
    }
    ResourceSet actual;
    ::EnumResourceTypesW(module, &OnType, reinterpret_cast<LONG_PTR>(&actual));
    for (const auto& entry : expected) {
        checks.Expect(actual.count(entry) == 1, "missing resource type/name/language %s", Narrow(entry).c_str());
    }
    for (const auto& entry : actual) {
        checks.Expect(expected.count(entry) == 1, "unexpected resource type/name/language %s", Narrow(entry).c_str());
    }
}

// FindResourceExW matches the language exactly, so no other language is taken in its place. data
// points into the loaded module rather than a copy and stays valid while the module is loaded.
bool LoadResourceBytes(HMODULE module, LPCWSTR type, UINT id, WORD language, const BYTE*& data, DWORD& size) {
    const HRSRC resource = ::FindResourceExW(module, type, MAKEINTRESOURCEW(id), language);
    if (resource == nullptr) {
        return false;
    }
    data = static_cast<const BYTE*>(::LockResource(::LoadResource(module, resource)));
    size = ::SizeofResource(module, resource);
    return data != nullptr;
}

// Always uses kResourceLanguage; the manifests, kept in US English, go through LoadResourceBytes
// directly.
bool ExpectResourceBytes(Checks& checks, HMODULE module, LPCWSTR type, UINT id, const char* what, const BYTE*& data, DWORD& size) {
    return checks.Expect(LoadResourceBytes(module, type, id, kResourceLanguage, data, size), "no %s %u in language 0x%04X", what, id,
                         kResourceLanguage);
}

namespace {

// Reads an extended dialog template field by field from a moving offset. A read past the end
// returns zero and leaves the offset; m_ok never turns back to true, so one check after all reads
// catches any overrun.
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
        // Peek reads without consuming: a leading 0xFFFF word is followed by the ordinal, so
        // 0xFFFF then 0x0080 gives "#128"; a leading zero word yields an empty string.
        if (Peek() == 0xFFFF) {
            Word();
            return L"#" + std::to_wstring(Word());
        }
        return String();
    }
    std::wstring String() {
        std::wstring text;
        // Stops at the terminating zero word or at the first failed read.
        for (wchar_t c = static_cast<wchar_t>(Word()); m_ok && c != 0; c = static_cast<wchar_t>(Word())) {
            text += c;
        }
        return text;
    }
    // Rounds the offset up to a multiple of four from the start of the data: 37 becomes 40, and 40
    // stays 40. Skip is not bounded, since any read past the end later clears m_ok.
    void AlignDword() { m_offset = (m_offset + 3) & ~static_cast<size_t>(3); }
    void Skip(size_t bytes) { m_offset += bytes; }

private:
    // Restores the offset even on failure, but a peek past the end still clears m_ok.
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
        // memcpy lets a value start at any byte offset, as word-aligned template fields do.
        std::memcpy(&value, m_data + m_offset, sizeof(T));
        m_offset += sizeof(T);
        return value;
    }

    const BYTE* m_data;
    size_t m_size;
    size_t m_offset = 0;
    bool m_ok = true;
};

}  // namespace

namespace {

constexpr WORD kExtendedTemplateVersion = 1;
constexpr WORD kExtendedTemplateSignature = 0xFFFF;
// The system's window classes, by ordinal.
constexpr wchar_t kButtonClass[] = L"#128";
constexpr wchar_t kStaticClass[] = L"#130";

// long long holds every field type, signed short and unsigned DWORD alike, so one loop compares
// them without losing sign or width.
struct Number {
    const char* name;
    long long actual, expected;
};

void ExpectNumbers(Checks& checks, const std::string& what, const Number* numbers, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const Number& field = numbers[i];
        checks.Expect(field.actual == field.expected, "%s %s: %lld (0x%llX), expected %lld (0x%llX)", what.c_str(), field.name,
                      field.actual, field.actual, field.expected, field.expected);
    }
}

// The template's header; returns its control count.
WORD CheckDialogHeader(Checks& checks, TemplateReader& reader) {
    const WORD version = reader.Word();
    const WORD signature = reader.Word();
    const DWORD helpId = reader.Dword();
    const DWORD exStyle = reader.Dword();
    const DWORD style = reader.Dword();
    const WORD itemCount = reader.Word();
    // Declarators in one declaration are initialised in order, so x, y, cx and cy are read in that
    // sequence.
    const short x = reader.Short(), y = reader.Short(), cx = reader.Short(), cy = reader.Short();
    const std::wstring menu = reader.StringOrOrdinal();
    const std::wstring windowClass = reader.StringOrOrdinal();
    const std::wstring caption = reader.String();
    const WORD pointSize = reader.Word();
    const WORD weight = reader.Word();
    const BYTE italic = reader.Byte();
    const BYTE charset = reader.Byte();
    const std::wstring typeface = reader.String();
    // Hidden: no WS_VISIBLE. An application window, which the program turns
    // into a tool window.
    const Number header[] = {
        {"version", version, kExtendedTemplateVersion},
        {"signature", signature, kExtendedTemplateSignature},
        {"help id", helpId, 0},
        {"extended style", exStyle, WS_EX_APPWINDOW},
        {"style", style, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS},
        {"control count", itemCount, 3},
        {"x", x, 0}, {"y", y, 0}, {"width", cx, 205}, {"height", cy, 47},
        {"font size", pointSize, 9}, {"font weight", weight, FW_DONTCARE}, {"italic", italic, FALSE},
        {"character set", charset, DEFAULT_CHARSET},
    };
    ExpectNumbers(checks, "dialog", header, std::size(header));
    // Empty here means the menu field was a single zero word; an ordinal would show as "#n".
    checks.Expect(menu.empty(), "dialog has a menu");
    checks.Expect(windowClass.empty(), "dialog has its own window class %s", Narrow(windowClass).c_str());
    checks.Expect(caption == kWorkerTitle, "dialog caption \"%s\", expected \"%ls\"", Narrow(caption).c_str(), kWorkerTitle);
    checks.Expect(typeface == L"MS Shell Dlg", "dialog font \"%s\"", Narrow(typeface).c_str());
    return itemCount;
}

struct Control {
    const wchar_t* windowClass;
    long id;
    const wchar_t* text;
    short x, y, cx, cy;
    DWORD style;
};

// Listed in template order; item i is compared with entry i.
const Control kControls[] = {
    {kButtonClass, IDOK, L"확인", 93, 26, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON},
    {kButtonClass, IDCANCEL, L"취소", 147, 26, 50, 14, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON},
    {kStaticClass, -1, L"TODO: 여기에 대화 상자 컨트롤을 배치합니다.", 19, 11, 166, 8, WS_CHILD | WS_VISIBLE | WS_GROUP | SS_CENTER},
};

// Each item begins on a DWORD boundary. The id is read as a DWORD and cast to LONG, so a stored
// 0xFFFFFFFF compares equal to -1. The creation data is skipped even when nonzero, so the next
// item still starts where it should.
void CheckControl(Checks& checks, TemplateReader& reader, size_t index) {
    const Control& want = kControls[index];
    reader.AlignDword();
    const DWORD helpId = reader.Dword();
    const DWORD exStyle = reader.Dword();
    const DWORD style = reader.Dword();
    const short x = reader.Short(), y = reader.Short(), cx = reader.Short(), cy = reader.Short();
    const long id = static_cast<LONG>(reader.Dword());
    const std::wstring windowClass = reader.StringOrOrdinal();
    const std::wstring text = reader.StringOrOrdinal();
    const WORD extraBytes = reader.Word();
    reader.Skip(extraBytes);
    const Number fields[] = {
        {"help id", helpId, 0}, {"extended style", exStyle, 0}, {"style", style, want.style},
        {"x", x, want.x}, {"y", y, want.y}, {"width", cx, want.cx}, {"height", cy, want.cy},
        {"id", id, want.id}, {"creation data bytes", extraBytes, 0},
    };
    ExpectNumbers(checks, "control " + std::to_string(index + 1), fields, std::size(fields));
    checks.Expect(windowClass == want.windowClass, "control %zu class %s, expected %ls", index + 1, Narrow(windowClass).c_str(),
                  want.windowClass);
    checks.Expect(text == want.text, "control %zu text \"%s\"", index + 1, Narrow(text).c_str());
}

}  // namespace

void CheckDialog(Checks& checks, HMODULE module) {
    checks.Case("dialog template " + std::to_string(kWorkerDialogId));
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!ExpectResourceBytes(checks, module, RT_DIALOG, kWorkerDialogId, "dialog", data, size)) {
        return;
    }
    TemplateReader reader(data, size);
    const WORD itemCount = CheckDialogHeader(checks, reader);
    // Bounded by both counts: extra items are left unread, and a count that differs from 3 is
    // already reported by the header check.
    for (size_t index = 0; index < std::size(kControls) && index < itemCount; ++index) {
        CheckControl(checks, reader, index);
    }
    // One check covers a truncation anywhere in the header or in the controls that were read.
    checks.Expect(reader.ok(), "dialog template truncated");
}

namespace {

#pragma pack(push, 1)
// Packed to one byte so the structs match the resource bytes: a 6-byte header followed by 14-byte
// entries.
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

}  // namespace

// Checks the group header, then each entry against kIconSizes by position, then loads the image
// the entry names and compares its size and bitmap header with the entry.
void CheckIcons(Checks& checks, HMODULE module) {
    checks.Case("icon group " + std::to_string(kAppIconId));
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!ExpectResourceBytes(checks, module, RT_GROUP_ICON, kAppIconId, "icon group", data, size)) {
        return;
    }
    GroupIconHeader header;
    if (!checks.Expect(size >= sizeof(header), "icon group truncated")) {
        return;
    }
    std::memcpy(&header, data, sizeof(header));
    // When this fails, the loop below still runs over the smaller of the two counts.
    checks.Expect(header.type == kIconGroupType && header.count == std::size(kIconSizes), "icon group type %u with %u images, expected %u with %zu",
                  header.type, header.count, kIconGroupType, std::size(kIconSizes));
    for (WORD index = 0; index < header.count && index < std::size(kIconSizes); ++index) {
        GroupIconEntry entry;
        // Entry index needs the header plus index + 1 entries: the fifth needs 6 + 5 * 14 = 76
        // bytes.
        if (!checks.Expect(size >= sizeof(header) + (index + 1) * sizeof(entry), "icon group truncated")) {
            return;
        }
        std::memcpy(&entry, data + sizeof(header) + index * sizeof(entry), sizeof(entry));
        const int pixels = kIconSizes[index];
        checks.Expect(entry.width == pixels && entry.height == pixels, "image %u is %ux%u, expected %d", index + 1, entry.width,
                      entry.height, pixels);
        checks.Expect(entry.bitCount == kIconBitsPerPixel, "image %u has %u bits per pixel", index + 1, entry.bitCount);
        checks.Expect(entry.id == index + 1, "image %u has resource id %u", index + 1, entry.id);
        const BYTE* image = nullptr;
        DWORD imageSize = 0;
        if (ExpectResourceBytes(checks, module, RT_ICON, entry.id, "icon image", image, imageSize)) {
            BITMAPINFOHEADER bitmap = {};
            // An image shorter than a bitmap header copies nothing, so the zeroed header fails the
            // check below.
            std::memcpy(&bitmap, image, imageSize >= sizeof(bitmap) ? sizeof(bitmap) : 0);
            checks.Expect(imageSize == entry.bytesInRes, "icon image %u: %lu bytes, the group says %lu", entry.id, imageSize, entry.bytesInRes);
            // An icon's bitmap is twice its height: the colours, then the mask.
            checks.Expect(bitmap.biWidth == pixels && bitmap.biHeight == 2 * pixels && bitmap.biBitCount == kIconBitsPerPixel,
                          "icon image %u bitmap %ldx%ld at %u bits", entry.id, bitmap.biWidth, bitmap.biHeight, bitmap.biBitCount);
        }
    }
}
