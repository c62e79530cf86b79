#include "package/setting/setting_record.h"

namespace {

constexpr char16_t kValuePrefix[] = u"value:";
constexpr char16_t kNoValue[] = u"no value";
constexpr char16_t kNoDriverKey[] = u"no driver key";
constexpr char16_t kUnknown[] = u"unknown";
constexpr char16_t kTypeEnd = u':';
constexpr char16_t kHexDigits[] = u"0123456789abcdef";
constexpr int kBitsPerDigit = 4;
constexpr unsigned kLowDigitMask = 0xF;
constexpr unsigned kDecimalBase = 10;
constexpr std::size_t kMaxTypeDigits = 10;  // a DWORD in decimal
constexpr std::uint64_t kMaxType = 0xFFFFFFFF;
constexpr std::uint32_t kDword = 4;  // REG_DWORD
constexpr std::size_t kDwordSize = 4;

// The characters of a literal, without its terminator.
template <std::size_t N>
constexpr std::size_t LengthOf(const char16_t (&)[N]) {
    return N - 1;
}

bool SameText(const char16_t* text, std::size_t length, const char16_t* word, std::size_t wordLength) {
    if (length != wordLength) {
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] != word[i]) {
            return false;
        }
    }
    return true;
}

int DigitValue(char16_t c) {
    for (int digit = 0; digit < static_cast<int>(LengthOf(kHexDigits)); ++digit) {
        if (kHexDigits[digit] == c) {
            return digit;
        }
    }
    return -1;
}

std::size_t DecimalDigits(std::uint32_t number) {
    std::size_t digits = 1;
    while (number >= kDecimalBase) {
        number /= kDecimalBase;
        ++digits;
    }
    return digits;
}

// The text of a word state, or null for a value.
const char16_t* WordOf(SettingState state, std::size_t& length) {
    switch (state) {
    case SettingState::NoValue:
        length = LengthOf(kNoValue);
        return kNoValue;
    case SettingState::NoDriverKey:
        length = LengthOf(kNoDriverKey);
        return kNoDriverKey;
    case SettingState::Unknown:
        length = LengthOf(kUnknown);
        return kUnknown;
    case SettingState::Value:
        break;
    }
    length = 0;
    return nullptr;
}

}  // namespace

std::size_t FormattedLength(const Setting& setting) {
    std::size_t length = 0;
    if (WordOf(setting.state, length) != nullptr) {
        return length;
    }
    return LengthOf(kValuePrefix) + DecimalDigits(setting.type) + 1 + 2 * setting.size;
}

std::size_t FormatSetting(const Setting& setting, char16_t* text, std::size_t capacity) {
    const std::size_t length = FormattedLength(setting);
    if (capacity <= length) {
        return 0;
    }
    std::size_t wordLength = 0;
    if (const char16_t* word = WordOf(setting.state, wordLength)) {
        for (std::size_t i = 0; i < wordLength; ++i) {
            text[i] = word[i];
        }
        text[length] = u'\0';
        return length;
    }
    std::size_t at = 0;
    for (std::size_t i = 0; i < LengthOf(kValuePrefix); ++i) {
        text[at++] = kValuePrefix[i];
    }
    const std::size_t digits = DecimalDigits(setting.type);
    std::uint32_t type = setting.type;
    for (std::size_t i = digits; i-- > 0;) {
        text[at + i] = static_cast<char16_t>(u'0' + type % kDecimalBase);
        type /= kDecimalBase;
    }
    at += digits;
    text[at++] = kTypeEnd;
    for (std::size_t i = 0; i < setting.size; ++i) {
        text[at++] = kHexDigits[setting.data[i] >> kBitsPerDigit];
        text[at++] = kHexDigits[setting.data[i] & kLowDigitMask];
    }
    text[at] = u'\0';
    return length;
}

bool ParseSetting(const char16_t* text, std::size_t length, unsigned char* bytes, std::size_t capacity, Setting& setting) {
    setting = Setting();
    const SettingState words[] = {SettingState::NoValue, SettingState::NoDriverKey, SettingState::Unknown};
    for (SettingState state : words) {
        std::size_t wordLength = 0;
        const char16_t* word = WordOf(state, wordLength);
        if (SameText(text, length, word, wordLength)) {
            setting.state = state;
            return true;
        }
    }
    const std::size_t prefixLength = LengthOf(kValuePrefix);
    if (length < prefixLength || !SameText(text, prefixLength, kValuePrefix, prefixLength)) {
        return false;
    }
    // The type: decimal digits, no leading zero, at most a DWORD.
    std::size_t at = prefixLength;
    const std::size_t typeStart = at;
    std::uint64_t type = 0;
    while (at < length && text[at] >= u'0' && text[at] <= u'9' && at - typeStart < kMaxTypeDigits) {
        type = type * kDecimalBase + static_cast<std::uint64_t>(text[at] - u'0');
        ++at;
    }
    const std::size_t typeDigits = at - typeStart;
    if (typeDigits == 0 || at == length || text[at] != kTypeEnd || type > kMaxType ||
        (typeDigits > 1 && text[typeStart] == u'0')) {
        return false;
    }
    ++at;
    const std::size_t hexLength = length - at;
    if (hexLength % 2 != 0 || hexLength / 2 > capacity) {
        return false;
    }
    for (std::size_t i = 0; i < hexLength / 2; ++i) {
        const int high = DigitValue(text[at + 2 * i]);
        const int low = DigitValue(text[at + 2 * i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        bytes[i] = static_cast<unsigned char>((high << kBitsPerDigit) | low);
    }
    setting.state = SettingState::Value;
    setting.type = static_cast<std::uint32_t>(type);
    setting.data = bytes;
    setting.size = hexLength / 2;
    return true;
}

bool IsWritable(const Setting& setting) {
    return setting.state == SettingState::Value || setting.state == SettingState::NoValue;
}

bool IsTolvanesValue(const Setting& setting) {
    if (setting.state != SettingState::Value || setting.type != kDword || setting.size != kDwordSize) {
        return false;
    }
    for (std::size_t i = 0; i < setting.size; ++i) {
        if (setting.data[i] != 0) {
            return false;
        }
    }
    return true;
}

bool SameSetting(const Setting& a, const Setting& b) {
    if (a.state != b.state) {
        return false;
    }
    if (a.state != SettingState::Value) {
        return true;
    }
    if (a.type != b.type || a.size != b.size) {
        return false;
    }
    for (std::size_t i = 0; i < a.size; ++i) {
        if (a.data[i] != b.data[i]) {
            return false;
        }
    }
    return true;
}
