// The resource list, the worker's dialog template and the icon group.

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <set>
#include <string>

#include "tests/exe_checker/exe_checks.h"

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

void CheckDialog(Checks& checks, HMODULE module) {
    checks.Case("dialog template 102");
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!checks.Expect(LoadResourceBytes(module, RT_DIALOG, kWorkerDialogId, kKorean, data, size), "no dialog 102 in Korean")) {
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

namespace {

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

}  // namespace

void CheckIcons(Checks& checks, HMODULE module) {
    checks.Case("icon group 128");
    const BYTE* data = nullptr;
    DWORD size = 0;
    if (!checks.Expect(LoadResourceBytes(module, RT_GROUP_ICON, kAppIconId, kKorean, data, size), "no icon group 128 in Korean")) {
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
