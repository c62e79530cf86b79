// The record of the driver's setting, held to its format: every text the
// package's custom actions may meet, through the parser, and where it
// parses, back through the formatter to the same text. Built for the host,
// as the parser needs no Windows.
//   tolvane_record_cases
// Prints each case; the exit code is the number of failed cases.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "package/setting/setting_record.h"

namespace {

enum class Expect { Refused, Parses };

struct TextCase {
    const char* name;
    std::u16string text;
    Expect expect;
    SettingState state;  // where it parses
};

const TextCase kTexts[] = {
    {"no value", u"no value", Expect::Parses, SettingState::NoValue},
    {"no driver key", u"no driver key", Expect::Parses, SettingState::NoDriverKey},
    {"unknown", u"unknown", Expect::Parses, SettingState::Unknown},
    {"REG_DWORD 1", u"value:4:01000000", Expect::Parses, SettingState::Value},
    {"a value of no bytes", u"value:1:", Expect::Parses, SettingState::Value},
    {"type 0", u"value:0:00", Expect::Parses, SettingState::Value},
    {"the largest type", u"value:4294967295:ff", Expect::Parses, SettingState::Value},
    {"an odd number of digits", u"value:4:0100000", Expect::Refused, SettingState::Unknown},
    {"a bad digit first in a byte", u"value:4:g1000000", Expect::Refused, SettingState::Unknown},
    {"a bad digit second in a byte", u"value:4:0g000000", Expect::Refused, SettingState::Unknown},
    {"upper-case hex", u"value:4:0A000000", Expect::Refused, SettingState::Unknown},
    {"a type with a leading zero", u"value:04:01000000", Expect::Refused, SettingState::Unknown},
    {"a type past MAXDWORD", u"value:4294967296:01", Expect::Refused, SettingState::Unknown},
    {"a type of eleven digits", u"value:42949672950:01", Expect::Refused, SettingState::Unknown},
    {"no type", u"value::01", Expect::Refused, SettingState::Unknown},
    {"a sign before the type", u"value:+4:01", Expect::Refused, SettingState::Unknown},
    {"no colon after the type", u"value:4", Expect::Refused, SettingState::Unknown},
    {"text after the data", u"value:4:01000000 x", Expect::Refused, SettingState::Unknown},
    {"a second colon in the data", u"value:4:01:00", Expect::Refused, SettingState::Unknown},
    {"a wrong prefix", u"Value:4:01000000", Expect::Refused, SettingState::Unknown},
    {"a prefix alone", u"value:", Expect::Refused, SettingState::Unknown},
    {"a word with text after it", u"no value ", Expect::Refused, SettingState::Unknown},
    {"a word in upper case", u"Unknown", Expect::Refused, SettingState::Unknown},
    {"the empty text", u"", Expect::Refused, SettingState::Unknown},
    {"a zero inside the text", std::u16string(u"no v\0lue", 8), Expect::Refused, SettingState::Unknown},
};

constexpr std::size_t kLargeValueBytes = 64 * 1024;
constexpr std::uint32_t kMaxDword = 0xFFFFFFFF;

int g_failures = 0;

void Report(bool ok, const std::string& name, const std::string& detail) {
    std::printf("  %s%s%s%s\n", ok ? "ok: " : "FAILED: ", name.c_str(), ok || detail.empty() ? "" : ": ", ok ? "" : detail.c_str());
    g_failures += ok ? 0 : 1;
}

std::u16string Formatted(const Setting& setting) {
    std::u16string text(FormattedLength(setting) + 1, u'\0');
    const std::size_t length = FormatSetting(setting, &text[0], text.size());
    text.resize(length);
    return text;
}

// Parses `text`; where it parses, formats it back and compares.
void CheckText(const TextCase& row) {
    std::vector<unsigned char> bytes(row.text.size() / 2 + 1);
    Setting setting;
    const bool parsed = ParseSetting(row.text.data(), row.text.size(), bytes.data(), bytes.size(), setting);
    if (row.expect == Expect::Refused) {
        Report(!parsed, std::string(row.name) + " refused", "it parses");
        return;
    }
    Report(parsed && setting.state == row.state && Formatted(setting) == row.text, std::string(row.name) + " parses, and formats back",
           parsed ? "another state or text" : "refused");
}

// A value of each kind of size and type, formatted, parsed back to the same
// type and bytes, and formatted to the same text.
void CheckValue(const std::string& name, std::uint32_t type, const std::vector<unsigned char>& data) {
    Setting setting;
    setting.state = SettingState::Value;
    setting.type = type;
    setting.data = data.data();
    setting.size = data.size();
    const std::u16string text = Formatted(setting);
    std::vector<unsigned char> bytes(text.size() / 2 + 1);
    Setting back;
    const bool parsed = ParseSetting(text.data(), text.size(), bytes.data(), bytes.size(), back);
    const bool same = parsed && back.state == SettingState::Value && back.type == type &&
                      std::vector<unsigned char>(back.data, back.data + back.size) == data && Formatted(back) == text;
    Report(same, name + " through format and parse", parsed ? "not the same value" : "its text is refused");
}

// Too little room is refused, never overrun.
void CheckRoom() {
    const unsigned char data[] = {1, 0, 0, 0};
    Setting setting;
    setting.state = SettingState::Value;
    setting.type = 4;
    setting.data = data;
    setting.size = sizeof(data);
    const std::size_t length = FormattedLength(setting);
    std::vector<char16_t> text(length + 1);
    Report(FormatSetting(setting, text.data(), length) == 0 && FormatSetting(setting, text.data(), length + 1) == length,
           "a text with no room for its terminator is not written", "");
    unsigned char bytes[3];
    Setting parsed;
    const std::u16string four = u"value:4:01000000";
    Report(!ParseSetting(four.data(), four.size(), bytes, sizeof(bytes), parsed), "bytes with no room for them are refused", "");
}

// What the removal's rollback compares: the value now against the one the
// restore wrote. Either way round.
struct SameCase {
    const char* name;
    std::u16string first;
    std::u16string second;
    bool same;
};

const SameCase kSames[] = {
    {"the same value", u"value:4:01000000", u"value:4:01000000", true},
    {"another byte", u"value:4:01000000", u"value:4:02000000", false},
    {"another type, the same bytes", u"value:4:01000000", u"value:3:01000000", false},
    {"a shorter value", u"value:3:0100", u"value:3:010000", false},
    {"no value, twice", u"no value", u"no value", true},
    {"no value and a value of no bytes", u"no value", u"value:3:", false},
};

void CheckSame(const SameCase& row) {
    std::vector<unsigned char> firstBytes(row.first.size()), secondBytes(row.second.size());
    Setting first, second;
    const bool parsed = ParseSetting(row.first.data(), row.first.size(), firstBytes.data(), firstBytes.size(), first) &&
                        ParseSetting(row.second.data(), row.second.size(), secondBytes.data(), secondBytes.size(), second);
    Report(parsed && SameSetting(first, second) == row.same && SameSetting(second, first) == row.same, row.name,
           row.same ? "expected the same" : "expected different");
}

}  // namespace

int main() {
    std::printf("[record] texts\n");
    for (const TextCase& row : kTexts) {
        CheckText(row);
    }
    std::printf("[record] values\n");
    std::vector<unsigned char> large(kLargeValueBytes);
    for (std::size_t i = 0; i < large.size(); ++i) {
        large[i] = static_cast<unsigned char>(i * 7);
    }
    std::vector<unsigned char> everyByte;
    for (int byte = 0; byte <= 0xFF; ++byte) {
        everyByte.push_back(static_cast<unsigned char>(byte));
    }
    CheckValue("a value of no bytes", 1, {});
    CheckValue("REG_DWORD 0", 4, {0, 0, 0, 0});
    CheckValue("every byte", 3, everyByte);
    CheckValue("64 KiB", 3, large);
    CheckValue("type 0", 0, {0xAB});
    CheckValue("the largest type", kMaxDword, {1});
    CheckRoom();
    std::printf("[record] the same setting\n");
    for (const SameCase& row : kSames) {
        CheckSame(row);
    }
    std::printf("%d failed check(s)\n", g_failures);
    return g_failures;
}
