// What the pilot reads of the machine and puts back: the driver's value, the
// package's record key, the products of the package's family. Registry API
// and Windows Installer API only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/common/file_bytes.h"

// The driver's value as the registry holds it: "<type> <hex bytes>", "no
// value" or "no key", the words the package tests use.
struct Setting {
    bool deviceKey = false;
    bool value = false;
    DWORD type = 0;
    std::vector<BYTE> bytes;
};
Setting ReadSetting();
std::string Describe(const Setting& setting);
// Writes the value (creating the driver's keys it needs) or deletes it.
bool WriteSetting(const Setting& setting);
Setting DwordSetting(DWORD number);
Setting NoValue();
// The setting a record's text names (tests/common/setting_cases.h):
// "value:<type>:<hex>", no value, or no driver key.
Setting SettingOf(const std::wstring& record);

// The package's record of the driver's setting (32-bit view), or "" where
// there is none.
std::wstring ReadRecord();
// The kept choice of task, or "".
std::wstring ReadChoice();
bool ChoiceKeyExists();
// A DWORD of an installed product's entry in the installed programs
// (NoModify, say), in the 32-bit view a 32-bit package writes.
bool ReadProductDword(const std::wstring& productCode, const wchar_t* name, DWORD& value);

// The machine policy DisableRollback (Windows Installer's, in the 64-bit
// view the installer's service reads): its DWORD, or none.
struct RollbackPolicy {
    bool set = false;
    DWORD value = 0;
};
RollbackPolicy ReadRollbackPolicy();
// Writes it, or deletes it where it is not set; true where it reads back so.
bool WriteRollbackPolicy(const RollbackPolicy& policy);

// The driver's keys: the service's, its parameters' and the device's.
constexpr int kDriverKeyCount = 3;

// What a run must put back, written before anything changes.
struct MachineState {
    int driverKeysExisting = 0;  // of the service, parameters and device keys, from the top
    Setting setting;
    std::wstring deviceKeyAccess;  // SDDL; "" where the key was not there
    int schedulerHistory = -1;     // the channel enabled: 1 or 0; -1 not read, left alone
    RollbackPolicy rollbackPolicy;
};
MachineState ReadMachineState();
bool WriteStateFile(const std::wstring& path, const MachineState& state);
bool ReadStateFile(const std::wstring& path, MachineState& state);
// Deletes the driver's keys that were not there before the run, from the
// deepest; true where each is gone.
bool DeleteDriverKeysMade(int driverKeysExisting);
// Puts the driver's key's access rights and the rollback policy back,
// removes every installed product of the upgrade code, deletes the
// package's key, puts the driver's keys and value back, and (at the end of
// a run, not between its situations) the scheduler's history as it was.
// Says what it did.
enum class RestoreScope { BetweenSituations, Whole };
bool Restore(const MachineState& state, const std::wstring& upgradeCode, RestoreScope scope = RestoreScope::Whole);

// The files Windows renames or deletes at the next restart
// (PendingFileRenameOperations: pairs of a source and a target, an empty
// target a deletion): each pair's source, as the value holds it.
std::vector<std::wstring> PendingRenameSources(const std::wstring& multiString);
std::vector<std::wstring> ReadPendingRenames();
// What AFTER holds that BEFORE did not.
std::vector<std::wstring> AddedSince(const std::vector<std::wstring>& before, const std::vector<std::wstring>& after);

// The products of an upgrade code that Windows Installer lists as installed.
std::vector<std::wstring> RelatedProducts(const std::wstring& upgradeCode);

