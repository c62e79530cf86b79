// The driver's per-port setting as the package records it: the value's
// type and its data byte for byte, or that there was no value, or no
// driver key, or that it is not known. The same text is kept in the
// registry beside the task's choice and passed to the deferred actions, so
// every reader parses it the one way.
//   value:<type, decimal>:<data, two lowercase hex digits a byte>
//   no value | no driver key | unknown
// Free of Win32 and of the C++ runtime's containers: the custom actions and
// the host's fuzz target build the same code. Text is UTF-16, as Windows
// keeps it.
#pragma once

#include <cstddef>
#include <cstdint>

enum class SettingState { Value, NoValue, NoDriverKey, Unknown };

// A value's bytes belong to the caller: `data` points at `size` of them.
struct Setting {
    SettingState state = SettingState::Unknown;
    std::uint32_t type = 0;
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// The length of the setting's text, without a terminator.
std::size_t FormattedLength(const Setting& setting);
// Writes the text and its terminator into `capacity` characters; returns
// its length, or 0 (no text is empty) when it does not fit.
std::size_t FormatSetting(const Setting& setting, char16_t* text, std::size_t capacity);
// Parses the `length` characters of `text` (no terminator needed); a value's
// bytes go to `bytes`, which needs room for length / 2 of them. False for
// any text that FormatSetting would not have written, or whose bytes do not
// fit.
bool ParseSetting(const char16_t* text, std::size_t length, unsigned char* bytes, std::size_t capacity, Setting& setting);
// A value or no value: what a removal can put back.
bool IsWritable(const Setting& setting);
// Tolvane's own write: REG_DWORD 0.
bool IsTolvanesValue(const Setting& setting);
// The same state, and for a value the same type and bytes.
bool SameSetting(const Setting& a, const Setting& b);
