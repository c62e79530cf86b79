#include "package/setting/setting_record.h"

#include <cwchar>

namespace {
constexpr wchar_t kValuePrefix[] = L"value:";
constexpr wchar_t kNoValue[] = L"no value";
constexpr wchar_t kNoDriverKey[] = L"no driver key";
constexpr wchar_t kUnknown[] = L"unknown";
constexpr wchar_t kHexDigits[] = L"0123456789abcdef";
constexpr int kBitsPerDigit = 4;
constexpr unsigned kLowDigitMask = 0xF;
constexpr size_t kMaxTypeDigits = 10;  // a DWORD in decimal

int DigitValue(wchar_t c) {
    const wchar_t* found = std::wcschr(kHexDigits, c);
    return c != L'\0' && found ? static_cast<int>(found - kHexDigits) : -1;
}
}  // namespace

std::wstring FormatSetting(const Setting& setting) {
    switch (setting.state) {
    case SettingState::NoValue:
        return kNoValue;
    case SettingState::NoDriverKey:
        return kNoDriverKey;
    case SettingState::Unknown:
        return kUnknown;
    case SettingState::Value:
        break;
    }
    std::wstring text = kValuePrefix + std::to_wstring(setting.type) + L":";
    for (BYTE byte : setting.data) {
        text += kHexDigits[byte >> kBitsPerDigit];
        text += kHexDigits[byte & kLowDigitMask];
    }
    return text;
}

bool ParseSetting(const std::wstring& text, Setting& setting) {
    setting = Setting();
    if (text == kNoValue || text == kNoDriverKey || text == kUnknown) {
        setting.state = text == kNoValue ? SettingState::NoValue
                      : text == kNoDriverKey ? SettingState::NoDriverKey : SettingState::Unknown;
        return true;
    }
    const std::wstring prefix = kValuePrefix;
    if (text.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    const size_t colon = text.find(L':', prefix.size());
    const std::wstring type = text.substr(prefix.size(), colon == std::wstring::npos ? 0 : colon - prefix.size());
    if (colon == std::wstring::npos || type.empty() || type.size() > kMaxTypeDigits ||
        type.find_first_not_of(L"0123456789") != std::wstring::npos || (type.size() > 1 && type[0] == L'0')) {
        return false;
    }
    const unsigned long long number = std::wcstoull(type.c_str(), nullptr, 10);
    if (number > MAXDWORD) {
        return false;
    }
    const std::wstring hex = text.substr(colon + 1);
    if (hex.size() % 2 != 0) {
        return false;
    }
    Setting parsed;
    parsed.state = SettingState::Value;
    parsed.type = static_cast<DWORD>(number);
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = DigitValue(hex[i]);
        const int low = DigitValue(hex[i + 1]);
        if (high < 0 || low < 0) {
            return false;
        }
        parsed.data.push_back(static_cast<BYTE>((high << kBitsPerDigit) | low));
    }
    setting = parsed;
    return true;
}

bool IsTolvanesValue(const Setting& setting) {
    const std::vector<BYTE> zero(sizeof(DWORD), 0);
    return setting.state == SettingState::Value && setting.type == REG_DWORD && setting.data == zero;
}
