// What a run of the package must leave of the driver's setting and of its
// record, as the package's DLL writes the record: the package checker plays
// each situation against these rows, and the pilot holds a Windows machine
// to the same rows.
#pragma once

#include <string>

#include "tests/common/product_facts.h"

// The record's texts.
inline const std::wstring kSettingOne = std::wstring(kRecordValuePrefix) + L"4:01000000";
inline const std::wstring kTolvanesZero = std::wstring(kRecordValuePrefix) + L"4:00000000";
inline const std::wstring kSettingTwo = std::wstring(kRecordValuePrefix) + L"4:02000000";
inline const std::wstring kNoValue = kRecordNoValue;
inline const std::wstring kNoDriverKey = kRecordNoDriverKey;
inline const std::wstring kUnknown = kRecordUnknown;
// A record edited by hand: an odd number of hex digits, which no reader takes.
inline const std::wstring kMalformed = std::wstring(kRecordValuePrefix) + L"4:0100000";
// No record at all, as the package's reading says it (KeptSetting).
inline const std::wstring kNoRecord = L"none";

// How the run's reading of the setting goes.
enum class Reading { Done, Fails, Absent };

// The driver's setting and its record before the run, and after it.
struct SettingCase {
    std::wstring found;      // the setting before
    std::wstring recorded;   // the record kept before
    std::wstring ends;       // the setting after
    std::wstring endRecord;  // the record after
    bool hidden = false;     // the record hidden from the installing user, before and after
    Reading reading = Reading::Done;
    bool settingHidden = false;  // the driver's key refuses the installing user
};

// A first install records the setting it finds; an installed product,
// whose task wrote Tolvane's 0, keeps its record; a removal puts it back.
inline const SettingCase kFirstFindsOne{kSettingOne, kNoRecord, kSettingOne, kSettingOne};
inline const SettingCase kKeepsOne{kTolvanesZero, kSettingOne, kTolvanesZero, kSettingOne};
inline const SettingCase kRestoresOne{kTolvanesZero, kSettingOne, kSettingOne, kNoRecord};
// A run that ends leaves the setting and the record as they were.
inline const SettingCase kLeavesOne{kTolvanesZero, kSettingOne, kTolvanesZero, kSettingOne};
// No value: recorded as such, and deleted again at the removal.
inline const SettingCase kFirstFindsNoValue{kNoValue, kNoRecord, kNoValue, kNoValue};
inline const SettingCase kRestoresNoValue{kTolvanesZero, kNoValue, kNoValue, kNoRecord};
// No driver key: recorded as such; nothing creates the key, and the
// removal deletes the record.
inline const SettingCase kFirstFindsNoDriverKey{kNoDriverKey, kNoRecord, kNoDriverKey, kNoDriverKey};
inline const SettingCase kRestoresNoDriverKey{kNoDriverKey, kNoDriverKey, kNoDriverKey, kNoRecord};
// A value changed by hand since stands, and the record goes.
inline const SettingCase kChangedByHand{kSettingTwo, kSettingOne, kSettingTwo, kNoRecord};
// A removal whose reading fails, or never runs, goes on and changes
// nothing: Tolvane's 0 stays, and so does the record.
inline const SettingCase kRemovalReadingFails{kTolvanesZero, kSettingOne, kTolvanesZero, kSettingOne, false, Reading::Fails};
inline const SettingCase kRemovalNoReading{kTolvanesZero, kSettingOne, kTolvanesZero, kSettingOne, false, Reading::Absent};
