// The driver's per-port setting as the package records it: the value's
// type and its data byte for byte, or that there was no value, or no
// driver key, or that it is not known. The same text is kept in the
// registry beside the task's choice and passed to the deferred actions, so
// every reader parses it the one way.
//   value:<type, decimal>:<data, two lowercase hex digits a byte>
//   no value | no driver key | unknown
#pragma once

#include <windows.h>

#include <string>
#include <vector>

enum class SettingState { Value, NoValue, NoDriverKey, Unknown };

struct Setting {
    SettingState state = SettingState::Unknown;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

std::wstring FormatSetting(const Setting& setting);
// False for any text that FormatSetting would not have written.
bool ParseSetting(const std::wstring& text, Setting& setting);
// Tolvane's own write: REG_DWORD 0.
bool IsTolvanesValue(const Setting& setting);
