// Reads Tolvane's package through Windows Installer and plays its execute
// sequence in each situation an administrator meets (a first install, a
// second one, a repair, an upgrade, a removal, with and without TASK),
// evaluating every condition and command as the installer does. For each it
// checks what the machine ends with (the task registered, the choice kept,
// the driver's setting and the record of it) and that a failure at any point
// of the script, rolled back, leaves all four as they were before. It also
// checks where the old product's removal and the reading of the setting run,
// that every change runs in the script as the installer's own account, and
// which changes' failures end the run.
//
// The package's own DLL actions are played by what they do to the setting
// and the record (package/setting/setting_actions.cpp); the package install
// tests show that the DLL does it.
//
//   tolvane_check_package <package.msi> <given|machine|administrators>
//
// The second argument is the task the package chooses when TASK is not
// given: "given" for the product's package (the one kept, else machine), or
// the one a package built with --task holds. Exit code: the number of
// failed checks.

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "tests/common/check.h"
#include "tests/common/product_facts.h"
#include "tests/common/setting_cases.h"
#include "tests/common/text.h"
#include "tests/package_checker/installer_database.h"

namespace {

// Custom action types: the base kind in the low six bits, then flags.
constexpr int kBaseTypeMask = 0x3F;
constexpr int kSetProperty = 51;
constexpr int kError = 19;
constexpr int kDllFromBinary = 1;
constexpr int kIgnoresFailure = 64;
constexpr int kRollback = 256;
constexpr int kInScript = 1024;
constexpr int kNoImpersonate = 2048;
// No task registered, no choice kept (a record's absence is kNoRecord).
constexpr wchar_t kNone[] = L"(none)";
// The package's one feature.
constexpr wchar_t kFeature[] = L"Tolvane";

// The folder that the installed exe is in, with its final backslash.
std::wstring InstallFolder() {
    const std::wstring exe = kInstalledExe;
    return exe.substr(0, exe.find_last_of(L'\\') + 1);
}

struct CustomAction {
    int type = 0;
    std::wstring source;
    std::wstring target;
};

// The DLL's entries, and the properties its reading sets.
constexpr wchar_t kReadSetting[] = L"ReadSetting";
constexpr wchar_t kWriteRecord[] = L"WriteRecord";
constexpr wchar_t kRestoreSetting[] = L"RestoreSetting";
constexpr wchar_t kPutSettingBack[] = L"PutSettingBack";
constexpr wchar_t kKeptSettingProperty[] = L"KeptSetting";
constexpr wchar_t kFoundSettingProperty[] = L"FoundSetting";
constexpr wchar_t kTolvanesZeroProperty[] = L"FoundTolvanesZero";
constexpr wchar_t kSettingReadProperty[] = L"SettingRead";
// A property that says yes; one that says no is empty.
constexpr wchar_t kYes[] = L"1";
constexpr wchar_t kNo[] = L"";
// KeptSetting where the record cannot be read (where there is none, it is
// kNoRecord).
constexpr wchar_t kKeptUnreadable[] = L"unreadable";
// The instructions its deferred entries take as their data.
constexpr wchar_t kRecordWord[] = L"record:";
constexpr wchar_t kAddWord[] = L"add:";
constexpr wchar_t kDeleteWord[] = L"delete";
constexpr wchar_t kRestoreWord[] = L"restore:";
constexpr wchar_t kPutBackWord[] = L"put back:";
constexpr wchar_t kLeaveWord[] = L"leave:";
constexpr wchar_t kPutBackSeparator = L'|';
constexpr wchar_t kFoundWord[] = L"found|";
// A value that the driver's key holds but that no account can read (the
// read fails after the open): the reading finds it unknown.
constexpr wchar_t kValueUnreadable[] = L"(a value that cannot be read)";

// A record's text that the DLL reads back: each of the few this model uses.
bool IsRecord(const std::wstring& text) {
    for (const std::wstring* known : {&kSettingOne, &kTolvanesZero, &kSettingTwo, &kNoValue, &kNoDriverKey, &kUnknown}) {
        if (text == *known) {
            return true;
        }
    }
    return false;
}

// A record a removal can write back: a value, or no value.
bool IsWritable(const std::wstring& text) {
    return IsRecord(text) && text != kNoDriverKey && text != kUnknown;
}

// What follows `word` at the start of `text`; false where it is not there.
bool After(const std::wstring& text, const wchar_t* word, std::wstring& rest) {
    const std::wstring start = word;
    if (text.compare(0, start.size(), start) != 0) {
        return false;
    }
    rest = text.substr(start.size());
    return true;
}

struct SequencedAction {
    std::wstring name;
    std::wstring condition;
    int sequence = 0;
};

struct Package {
    std::wstring path;
    std::vector<SequencedAction> sequence;  // in order
    std::map<std::wstring, CustomAction> actions;
    std::vector<std::vector<std::wstring>> launchConditions;  // condition, message
    std::vector<std::vector<std::wstring>> searches;          // property, key, value name
    std::vector<std::vector<std::wstring>> binaries;          // name
    std::vector<std::vector<std::wstring>> properties;        // the Property table's names
};

// What the package leaves on the machine that matters here.
struct MachineState {
    std::wstring task = kNone;     // the definition registered as the task
    std::wstring choice = kNone;   // the choice kept
    std::wstring setting = kNone;  // the driver's setting
    std::wstring record = kNoRecord;  // the record of it kept
    // The record's key, or the driver's, refuses the user who starts the
    // install, not the system account that the deferred actions run as.
    bool recordHidden = false;
    bool settingHidden = false;
    bool operator==(const MachineState& other) const {
        return task == other.task && choice == other.choice && setting == other.setting && record == other.record &&
               recordHidden == other.recordHidden && settingHidden == other.settingHidden;
    }
};

std::string Describe(const MachineState& state) {
    return "task " + Narrow(state.task) + ", choice " + Narrow(state.choice) + ", setting " + Narrow(state.setting) +
           (state.settingHidden ? " (hidden from the installing user)" : "") + ", record " + Narrow(state.record) +
           (state.recordHidden ? " (hidden from the installing user)" : "");
}

// What the reading finds the setting to be: FoundSetting.
std::wstring FoundAsRead(const MachineState& state) {
    return state.settingHidden || state.setting == kValueUnreadable ? kUnknown : state.setting;
}

// What the reading finds the record to be: KeptSetting.
std::wstring KeptAsRead(const MachineState& state) {
    if (state.record == kNoRecord) {
        return kNoRecord;
    }
    return state.recordHidden || !IsRecord(state.record) ? kKeptUnreadable : state.record;
}

// How the DLL's reading goes: it reads and says so, it fails after setting
// what it read, or it never runs (the DLL did not load, an entry is
// missing: Windows ends a checked action then, Wine goes on as if it ran).
// One entry of the installation script.
struct ScriptEntry {
    std::wstring action;
    bool rollback = false;
    bool ignoresFailure = false;
    std::wstring tool;     // the program's file name, or the DLL's entry
    std::wstring command;  // its command line, formatted, or the DLL's data
};

bool Load(const std::wstring& path, Package& package, std::string& error) {
    package.path = path;
    InstallerHandle database;
    const UINT opened = ::MsiOpenDatabaseW(path.c_str(), MSIDBOPEN_READONLY, database.Out());
    if (opened != ERROR_SUCCESS) {
        error = "cannot open the package: " + std::to_string(opened);
        return false;
    }
    std::vector<std::vector<std::wstring>> rows;
    if (!ReadRows(database.Get(), L"SELECT `Action`, `Condition`, `Sequence` FROM `InstallExecuteSequence`", rows, error)) {
        return false;
    }
    for (const auto& row : rows) {
        package.sequence.push_back({row[0], row[1], std::stoi(row[2])});
    }
    std::sort(package.sequence.begin(), package.sequence.end(),
              [](const SequencedAction& a, const SequencedAction& b) { return a.sequence < b.sequence; });
    if (!ReadRows(database.Get(), L"SELECT `Action`, `Type`, `Source`, `Target` FROM `CustomAction`", rows, error)) {
        return false;
    }
    for (const auto& row : rows) {
        package.actions[row[0]] = {std::stoi(row[1]), row[2], row[3]};
    }
    return ReadRows(database.Get(), L"SELECT `Condition`, `Description` FROM `LaunchCondition`", package.launchConditions, error) &&
           ReadRows(database.Get(), L"SELECT `Name` FROM `Binary`", package.binaries, error) &&
           ReadRows(database.Get(), L"SELECT `Property` FROM `Property`", package.properties, error) &&
           ReadRows(database.Get(),
                    L"SELECT `AppSearch`.`Property`, `RegLocator`.`Key`, `RegLocator`.`Name` FROM `AppSearch`, `RegLocator` "
                    L"WHERE `AppSearch`.`Signature_` = `RegLocator`.`Signature_`",
                    package.searches, error);
}

std::vector<std::wstring> Words(const std::wstring& command) {
    std::vector<std::wstring> words;
    std::wstring word;
    bool quoted = false, any = false;
    for (wchar_t c : command) {
        if (c == L'"') {
            quoted = !quoted;
            any = true;
        } else if (c == L' ' && !quoted) {
            if (any) {
                words.push_back(word);
            }
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any) {
        words.push_back(word);
    }
    return words;
}

bool Is(const std::vector<std::wstring>& words, std::initializer_list<const wchar_t*> expected) {
    return words.size() == expected.size() &&
           std::equal(words.begin(), words.end(), expected.begin(), [](const std::wstring& word, const wchar_t* known) {
               return known == nullptr || _wcsicmp(word.c_str(), known) == 0;
           });
}

enum class Applied { Done, Failed, NotOurs };

bool ApplyCommand(const ScriptEntry& entry, MachineState& state);

// What the record's writer does with its instruction. It fails where the
// record it was told to keep is not kept.
Applied WriteRecord(const std::wstring& data, MachineState& state) {
    std::wstring record;
    if (data.compare(0, std::wcslen(kLeaveWord), kLeaveWord) == 0) {
        return Applied::Done;
    }
    if (data == kDeleteWord) {
        state.record = kNoRecord;
        state.recordHidden = false;
        return Applied::Done;
    }
    const bool replaces = After(data, kRecordWord, record);
    if (!replaces && !After(data, kAddWord, record)) {
        return Applied::Failed;
    }
    // The setting as the system account reads it now, unless that is
    // Tolvane's 0 or cannot be read.
    std::wstring fallback;
    if (After(record, kFoundWord, fallback)) {
        record = state.setting == kTolvanesZero || state.setting == kValueUnreadable ? fallback : state.setting;
    }
    if (!IsRecord(record)) {
        return Applied::Failed;
    }
    if (replaces || state.record == kNoRecord) {
        state.record = record;
    }
    return Applied::Done;
}

// The restore reads the record and the setting as the system account, acts
// only over Tolvane's own value and never creates the driver's key; it
// deletes the record once the way back is done, if the reading saw it (so
// that its rollback partner can write it back), and keeps it where the
// driver's key is gone or the record or the value cannot be read.
void RestoreSetting(const std::wstring& data, MachineState& state) {
    std::wstring seen;
    if (!After(data, kRestoreWord, seen) || state.record == kNoRecord || !IsRecord(state.record)) {
        return;
    }
    if (IsWritable(state.record)) {
        if (state.setting == kNoDriverKey || state.setting == kValueUnreadable) {
            return;
        }
        if (state.setting == kTolvanesZero) {
            state.setting = state.record;
        }
    }
    if (seen == state.record) {
        state.record = kNoRecord;
        state.recordHidden = false;
    }
}

// The restore's rollback partner undoes what the restore did: Tolvane's 0
// back where the reading saw it and the value is still the record's (the
// one kept, else the one the reading saw), and the record as the reading
// saw it where there is none.
void PutSettingBack(const std::wstring& data, MachineState& state) {
    std::wstring rest;
    if (!After(data, kPutBackWord, rest)) {
        return;
    }
    const size_t separator = rest.find(kPutBackSeparator);
    if (separator == std::wstring::npos) {
        return;
    }
    const std::wstring before = rest.substr(0, separator);
    const std::wstring kept = rest.substr(separator + 1);
    const std::wstring& written = IsRecord(state.record) ? state.record : kept;
    if (before == kTolvanesZero && IsWritable(written) && state.setting == written) {
        state.setting = before;
    }
    if (IsRecord(kept) && state.record == kNoRecord) {
        state.record = kept;
    }
}

// What one of the DLL's deferred entries does with its data.
Applied ApplySettingAction(const ScriptEntry& entry, MachineState& state) {
    if (entry.tool == kWriteRecord) {
        return WriteRecord(entry.command, state);
    }
    if (entry.tool == kRestoreSetting) {
        RestoreSetting(entry.command, state);
        return Applied::Done;
    }
    if (entry.tool == kPutSettingBack) {
        PutSettingBack(entry.command, state);
        return Applied::Done;
    }
    return Applied::NotOurs;
}

// What one command does to the machine; NotOurs for a command that is none
// of the few the package may run.
Applied Apply(const ScriptEntry& entry, MachineState& state) {
    const Applied setting = ApplySettingAction(entry, state);
    return setting != Applied::NotOurs ? setting : ApplyCommand(entry, state) ? Applied::Done : Applied::NotOurs;
}

// What one of the package's program commands does: reg.exe on the choice,
// schtasks.exe on the task.
bool ApplyCommand(const ScriptEntry& entry, MachineState& state) {
    const std::vector<std::wstring> words = Words(entry.command);
    const std::wstring choiceKey = std::wstring(L"HKLM\\") + kChoiceKeyPath;
    if (_wcsicmp(entry.tool.c_str(), L"reg.exe") == 0) {
        if (Is(words, {L"add", choiceKey.c_str(), L"/v", kChoiceValueName, L"/t", L"REG_SZ", L"/d", nullptr, L"/f"})) {
            state.choice = words[7];
            return true;
        }
        if (Is(words, {L"delete", choiceKey.c_str(), L"/v", kChoiceValueName, L"/f"})) {
            state.choice = kNone;
            return true;
        }
        return false;
    }
    if (_wcsicmp(entry.tool.c_str(), L"schtasks.exe") == 0) {
        const std::wstring suffix = L"-task.xml";
        if (Is(words, {L"/Create", L"/TN", kTaskName, L"/XML", nullptr, L"/F"})) {
            const std::wstring& file = words[4];
            const std::wstring installFolder = InstallFolder();
            const size_t folder = installFolder.size();
            const bool installed = file.size() > folder + suffix.size() && _wcsnicmp(file.c_str(), installFolder.c_str(), folder) == 0 &&
                                   file.compare(file.size() - suffix.size(), suffix.size(), suffix) == 0;
            state.task = installed ? file.substr(folder, file.size() - folder - suffix.size()) : L"from " + file;
            return true;
        }
        if (Is(words, {L"/Delete", L"/TN", kTaskName, L"/F"})) {
            state.task = kNone;
            return true;
        }
    }
    return false;
}

// The properties of a situation, on top of what the package holds.
using Properties = std::vector<std::pair<std::wstring, std::wstring>>;

bool FromBinaryTable(const Package& package, const CustomAction& action) {
    return (action.type & kBaseTypeMask) == kDllFromBinary &&
           std::any_of(package.binaries.begin(), package.binaries.end(),
                       [&](const std::vector<std::wstring>& binary) { return binary[0] == action.source; });
}

// What one run of the sequence comes to.
struct Played {
    bool refused = false;  // by a launch condition, or an error action
    bool ended = false;    // by the reading's failure, before the script
    int readings = 0;      // the DLL's readings that ran
    bool readingIgnoresFailure = false;
    std::vector<ScriptEntry> script;
    std::wstring task;
};

// Plays the execute sequence in a fresh session: the search finds `kept`
// (or nothing), the DLL's reading finds `before`'s setting and record (as
// `reading` says it goes), launch conditions may refuse the run, immediate
// actions set properties, and what runs in the script is collected.
// `late` are set at InstallInitialize, as the installer may set
// RollbackDisabled from the machine's policy only then.
bool Play(Checks& checks, const Package& package, const Properties& properties, const wchar_t* kept, const MachineState& before,
          Reading reading, Played& played, const Properties& late = {}) {
    InstallerSession session;
    std::string error;
    if (!checks.Expect(session.Open(package.path, error), "%s", error.c_str())) {
        return false;
    }
    session.Set(L"TolvaneFolder", InstallFolder());
    for (const auto& property : properties) {
        session.Set(property.first, property.second);
    }
    played = Played();
    for (const SequencedAction& step : package.sequence) {
        if (step.name == L"InstallValidate" && session.Get(L"REMOVE") == kFeature) {
            // Its only feature removed: the product removed, from here on.
            session.Set(L"REMOVE", L"ALL");
        } else if (step.name == L"InstallInitialize") {
            for (const auto& property : late) {
                session.Set(property.first, property.second);
            }
        }
        if (!session.Holds(step.condition)) {
            continue;
        }
        if (step.name == L"AppSearch") {
            for (const auto& search : package.searches) {
                const bool ours = search[1] == kChoiceKeyPath && search[2] == kChoiceValueName;
                checks.Expect(ours, "the package searches for %s\\%s", Narrow(search[1]).c_str(), Narrow(search[2]).c_str());
                if (ours && kept) {
                    session.Set(search[0], kept);
                }
            }
        } else if (step.name == L"LaunchConditions") {
            for (const auto& launch : package.launchConditions) {
                played.refused = played.refused || !session.Holds(launch[0]);
            }
            if (played.refused) {
                return true;
            }
        }
        const auto found = package.actions.find(step.name);
        if (found == package.actions.end()) {
            continue;
        }
        const CustomAction& action = found->second;
        const bool ignoresFailure = (action.type & kIgnoresFailure) != 0;
        if ((action.type & kInScript) == 0) {
            if ((action.type & kBaseTypeMask) == kError) {
                played.refused = true;
                return true;
            }
            if ((action.type & kBaseTypeMask) == kSetProperty) {
                session.Set(action.source, session.Formatted(action.target));
            } else if (FromBinaryTable(package, action) && action.target == kReadSetting) {
                ++played.readings;
                played.readingIgnoresFailure = ignoresFailure;
                if (reading != Reading::Absent) {
                    session.Set(kKeptSettingProperty, KeptAsRead(before));
                    session.Set(kFoundSettingProperty, FoundAsRead(before));
                    session.Set(kTolvanesZeroProperty, FoundAsRead(before) == kTolvanesZero ? kYes : kNo);
                }
                if (reading == Reading::Done) {
                    session.Set(kSettingReadProperty, kYes);
                } else if (reading == Reading::Fails && !ignoresFailure) {
                    played.ended = true;
                    return true;
                }
            }
            continue;
        }
        const bool rollback = (action.type & kRollback) != 0;
        if (FromBinaryTable(package, action)) {
            played.script.push_back({step.name, rollback, ignoresFailure, action.target, session.Get(step.name)});
            continue;
        }
        const std::wstring program = session.Get(action.source);
        const size_t slash = program.find_last_of(L'\\');
        const std::wstring system = session.Get(L"SystemFolder");
        checks.Expect(!system.empty() && program.compare(0, system.size(), system) == 0 && slash == system.size() - 1,
                      "%s runs %s, not a program of the system folder", Narrow(step.name).c_str(), Narrow(program).c_str());
        played.script.push_back({step.name, rollback, ignoresFailure, program.substr(slash + 1), session.Formatted(action.target)});
    }
    played.task = session.Get(L"TASK");
    return true;
}

// Runs the script to its end (or to a change that fails and ends it), and
// rolled back from every point of failure before that. True where a change
// failed and ended it.
bool ExpectScript(Checks& checks, const std::vector<ScriptEntry>& script, const MachineState& before, const MachineState& after,
                  bool rollsBackToBefore) {
    bool ended = false;
    std::vector<const ScriptEntry*> rollbacks;
    MachineState state = before;
    const auto rolledBack = [&](MachineState undone) {
        for (auto undo = rollbacks.rbegin(); undo != rollbacks.rend(); ++undo) {
            Apply(**undo, undone);
        }
        return undone;
    };
    for (size_t failure = 0; failure <= script.size(); ++failure) {
        const MachineState undone = rolledBack(state);
        if (rollsBackToBefore) {
            const std::string where = failure == 0 ? std::string("before the script") : "after " + Narrow(script[failure - 1].action);
            checks.Expect(undone == before, "a failure %s, rolled back, leaves %s, not %s as before", where.c_str(),
                          Describe(undone).c_str(), Describe(before).c_str());
        }
        if (failure == script.size()) {
            break;
        }
        const ScriptEntry& entry = script[failure];
        if (entry.tool == kRestoreSetting && !entry.rollback) {
            checks.Expect(state.task == kNone, "%s puts the setting back while the task is still registered: a run of it would write 0 again",
                          Narrow(entry.action).c_str());
        }
        MachineState scratch;
        const Applied applied = Apply(entry, entry.rollback ? scratch : state);
        checks.Expect(applied != Applied::NotOurs, "%s runs %s %s, which is none of the package's changes", Narrow(entry.action).c_str(),
                      Narrow(entry.tool).c_str(), Narrow(entry.command).c_str());
        if (entry.rollback) {
            rollbacks.push_back(&entry);
        } else if (applied == Applied::Failed && !entry.ignoresFailure) {
            // The run ends here, and what it did is rolled back.
            state = rolledBack(state);
            ended = true;
            break;
        }
    }
    checks.Expect(state == after, "the script leaves %s, expected %s", Describe(state).c_str(), Describe(after).c_str());
    return ended;
}

// Each change has its own rollback partner (named Undo and the change's
// name) right before it, with no other change between.
void ExpectPartners(Checks& checks, const std::vector<ScriptEntry>& script) {
    std::vector<std::wstring> pending;
    for (const ScriptEntry& entry : script) {
        if (entry.rollback) {
            pending.push_back(entry.action);
            continue;
        }
        const std::wstring prefix = L"Undo" + entry.action;
        const bool partnered = pending.size() == 1 && pending[0].compare(0, prefix.size(), prefix) == 0;
        checks.Expect(partnered, "%s runs after %zu rollback action(s) (%s), expected its own partner alone", Narrow(entry.action).c_str(),
                      pending.size(), pending.empty() ? "none" : Narrow(pending.back()).c_str());
        pending.clear();
    }
    checks.Expect(pending.empty(), "the script ends with %zu rollback action(s) that no change follows", pending.size());
}

// A run goes to its end, is refused by a launch condition, ends with an
// error leaving the machine as it was, or is a removal.
enum class Run { First, Again, Removal, Refused, Ends };

// The task each kind of package ends with: the product's package (TASK
// given, else kept, else machine), and the packages built with a task.
enum PackageKind { kGiven, kBuiltMachine, kBuiltAdministrators, kPackageKinds };

struct Situation {
    const char* name;
    Properties properties;
    const wchar_t* kept;               // the choice kept before, or none
    Run run;
    const wchar_t* ends[kPackageKinds];  // the task this run registers, by kind of package
    SettingCase setting;
    bool rollsBackToBefore = true;
    Properties late = {};  // set at InstallInitialize
};

constexpr const wchar_t* kMachine = kMachineTask;
constexpr const wchar_t* kAdministrators = kAdministratorsTask;
// A product code of an earlier release, for an upgrade's removal of it.
constexpr wchar_t kEarlierProduct[] = L"{7E57AB1E-0000-4000-8000-000000000001}";

const Properties kInstalled{{L"Installed", L"1"}};
const Properties kUpgrade{{L"WIX_UPGRADE_DETECTED", kEarlierProduct}};
const Properties kRemoval{{L"Installed", L"1"}, {L"REMOVE", L"ALL"}};
const Properties kRepair{{L"Installed", L"1"}, {L"REINSTALL", L"ALL"}, {L"REINSTALLMODE", L"a"}};
const Properties kFeatureRemoval{{L"Installed", L"1"}, {L"REMOVE", kFeature}};
constexpr bool kHidden = true;
constexpr bool kSettingHidden = true;

const Situation kSituations[] = {
    {"a first install", {}, nullptr, Run::First, {kMachine, kMachine, kAdministrators}, kFirstFindsOne},
    {"a first install with TASK=administrators", {{L"TASK", kAdministrators}}, nullptr, Run::First,
     {kAdministrators, kAdministrators, kAdministrators}, kFirstFindsOne},
    {"a first install with TASK=bogus", {{L"TASK", L"bogus"}}, nullptr, Run::Refused, {}, kFirstFindsOne},
    {"a second install, administrators kept", kInstalled, kAdministrators, Run::Again, {kAdministrators, kMachine, kAdministrators},
     kKeepsOne},
    {"a second install, machine kept", kInstalled, kMachine, Run::Again, {kMachine, kMachine, kAdministrators}, kKeepsOne},
    {"a second install with TASK=machine, administrators kept", {{L"Installed", L"1"}, {L"TASK", kMachine}}, kAdministrators,
     Run::Again, {kMachine, kMachine, kMachine}, kKeepsOne},
    {"a repair (/fa), administrators kept", kRepair, kAdministrators, Run::Again, {kAdministrators, kMachine, kAdministrators},
     kKeepsOne},
    {"a repair with TASK=machine, administrators kept",
     {{L"Installed", L"1"}, {L"REINSTALL", L"ALL"}, {L"REINSTALLMODE", L"a"}, {L"TASK", kMachine}}, kAdministrators, Run::Again,
     {kMachine, kMachine, kMachine}, kKeepsOne},
    {"an upgrade, administrators kept", kUpgrade, kAdministrators, Run::First, {kAdministrators, kMachine, kAdministrators},
     kKeepsOne},
    {"an upgrade with TASK=machine, administrators kept", {{L"WIX_UPGRADE_DETECTED", kEarlierProduct}, {L"TASK", kMachine}},
     kAdministrators, Run::First, {kMachine, kMachine, kMachine}, kKeepsOne},
    {"a removal, administrators kept", kRemoval, kAdministrators, Run::Removal, {}, kRestoresOne},
    {"a removal with TASK=bogus, machine kept", {{L"Installed", L"1"}, {L"REMOVE", L"ALL"}, {L"TASK", L"bogus"}}, kMachine,
     Run::Removal, {}, kRestoresOne},
    // A kept value edited by hand reaches no command line; the run goes on
    // with the default, and its rollback restores a choice it can read.
    {"a second install, the choice kept edited to a command", kInstalled,
     L"administrators-task.xml\" /TR calc.exe /RU SYSTEM /XML \"x", Run::Again, {kMachine, kMachine, kAdministrators}, kKeepsOne,
     false},
    // The record: what a first install finds, and never Tolvane's own 0
    // found by a later run that has no record to keep.
    {"a first install, no value", {}, nullptr, Run::First, {kMachine, kMachine, kAdministrators}, kFirstFindsNoValue},
    {"a first install, no driver key", {}, nullptr, Run::First, {kMachine, kMachine, kAdministrators}, kFirstFindsNoDriverKey},
    {"a first install over a 0 written before", {}, nullptr, Run::First, {kMachine, kMachine, kAdministrators},
     {kTolvanesZero, kNoRecord, kTolvanesZero, kTolvanesZero}},
    {"a second install, the record deleted by hand", kInstalled, kMachine, Run::Again, {kMachine, kMachine, kAdministrators},
     {kTolvanesZero, kNoRecord, kTolvanesZero, kUnknown}},
    {"an upgrade from a release that kept no record, over Tolvane's 0", kUpgrade, kMachine, Run::First,
     {kMachine, kMachine, kAdministrators}, {kTolvanesZero, kNoRecord, kTolvanesZero, kUnknown}},
    {"an upgrade from a release that kept no record, the value 1", kUpgrade, kMachine, Run::First,
     {kMachine, kMachine, kAdministrators}, {kSettingOne, kNoRecord, kSettingOne, kSettingOne}},
    // A record that is there is never replaced by a later run, whether the
    // installing user can read it or not, nor one edited by hand.
    {"a second install, the record hidden from the installing user", kInstalled, kMachine, Run::Again,
     {kMachine, kMachine, kAdministrators}, {kTolvanesZero, kSettingOne, kTolvanesZero, kSettingOne, kHidden}},
    {"a second install, the record hidden from the installing user, the value changed since", kInstalled, kMachine, Run::Again,
     {kMachine, kMachine, kAdministrators}, {kSettingTwo, kSettingOne, kSettingTwo, kSettingOne, kHidden}},
    {"a second install, the record edited by hand", kInstalled, kMachine, Run::Again, {kMachine, kMachine, kAdministrators},
     {kTolvanesZero, kMalformed, kTolvanesZero, kMalformed}},
    {"a repair, the record edited by hand", kRepair, kMachine, Run::Again, {kMachine, kMachine, kAdministrators},
     {kTolvanesZero, kMalformed, kTolvanesZero, kMalformed}},
    {"an upgrade, the record hidden from the installing user", kUpgrade, kMachine, Run::First, {kMachine, kMachine, kAdministrators},
     {kTolvanesZero, kSettingOne, kTolvanesZero, kSettingOne, kHidden}},
    // A record left by an earlier install, found by a first install: taken
    // only over Tolvane's 0, else the setting found is recorded.
    {"a first install, a record left over Tolvane's 0", {}, nullptr, Run::First, {kMachine, kMachine, kAdministrators},
     {kTolvanesZero, kSettingOne, kTolvanesZero, kSettingOne}},
    {"a first install, a record left, the value 2", {}, nullptr, Run::First, {kMachine, kMachine, kAdministrators},
     {kSettingTwo, kSettingOne, kSettingTwo, kSettingTwo}},
    // A leftover that the reading cannot read is never replaced: the
    // system account keeps what it finds, and a rollback leaves it.
    {"a first install, a record left edited by hand", {}, nullptr, Run::First, {kMachine, kMachine, kAdministrators},
     {kTolvanesZero, kMalformed, kTolvanesZero, kMalformed}},
    {"a first install, a record left hidden from the installing user", {}, nullptr, Run::First, {kMachine, kMachine, kAdministrators},
     {kTolvanesZero, kSettingOne, kTolvanesZero, kSettingOne, kHidden}},
    {"a first install, a record left hidden from the installing user, the value 2", {}, nullptr, Run::First,
     {kMachine, kMachine, kAdministrators}, {kSettingTwo, kSettingOne, kSettingTwo, kSettingOne, kHidden}},
    // The driver's key refusing the installing user: the system account
    // reads the setting for the record, and the removal puts it back.
    {"a first install, the driver's key refusing the installing user", {}, nullptr, Run::First, {kMachine, kMachine, kAdministrators},
     {kSettingOne, kNoRecord, kSettingOne, kSettingOne, false, Reading::Done, kSettingHidden}},
    {"a first install over Tolvane's 0 with a record left, the driver's key refusing the installing user", {}, nullptr, Run::First,
     {kMachine, kMachine, kAdministrators}, {kTolvanesZero, kSettingOne, kTolvanesZero, kSettingOne, false, Reading::Done, kSettingHidden}},
    {"a first install over 2 with a record left, the driver's key refusing the installing user", {}, nullptr, Run::First,
     {kMachine, kMachine, kAdministrators}, {kSettingTwo, kSettingOne, kSettingTwo, kSettingTwo, false, Reading::Done, kSettingHidden}},
    {"a second install, the record deleted by hand, the driver's key refusing the installing user", kInstalled, kMachine, Run::Again,
     {kMachine, kMachine, kAdministrators}, {kTolvanesZero, kNoRecord, kTolvanesZero, kUnknown, false, Reading::Done, kSettingHidden}},
    // Its rollback writes no setting that the reading did not read: the
    // setting stays as the restore put it back, until the task's next run.
    {"a removal, the driver's key refusing the installing user", kRemoval, kMachine, Run::Removal, {},
     {kTolvanesZero, kSettingOne, kSettingOne, kNoRecord, false, Reading::Done, kSettingHidden}, false},
    // The reading fails, or never runs: an install ends with nothing changed.
    {"a first install whose reading fails", {}, nullptr, Run::Ends, {}, {kSettingOne, kNoRecord, kSettingOne, kNoRecord, false, Reading::Fails}},
    {"a second install whose reading fails", kInstalled, kMachine, Run::Ends, {},
     {kTolvanesZero, kSettingOne, kTolvanesZero, kSettingOne, false, Reading::Fails}},
    {"a second install with no reading", kInstalled, kMachine, Run::Ends, {},
     {kTolvanesZero, kSettingOne, kTolvanesZero, kSettingOne, false, Reading::Absent}},
    // The removal puts back only over Tolvane's 0, and never creates the
    // driver's key; the record goes once the way back is done.
    {"a removal, no value recorded", kRemoval, kMachine, Run::Removal, {}, kRestoresNoValue},
    {"a removal, no driver key recorded, none there", kRemoval, kMachine, Run::Removal, {}, kRestoresNoDriverKey},
    {"a removal, the value changed by hand since", kRemoval, kMachine, Run::Removal, {}, kChangedByHand},
    {"a removal, the record says no driver key", kRemoval, kMachine, Run::Removal, {},
     {kTolvanesZero, kNoDriverKey, kTolvanesZero, kNoRecord}},
    {"a removal, the record unknown", kRemoval, kMachine, Run::Removal, {}, {kTolvanesZero, kUnknown, kTolvanesZero, kNoRecord}},
    {"a removal, no record kept", kRemoval, kMachine, Run::Removal, {}, {kTolvanesZero, kNoRecord, kTolvanesZero, kNoRecord}},
    // ...and keeps it where the way back is still open.
    {"a removal, the driver's key gone since", kRemoval, kMachine, Run::Removal, {},
     {kNoDriverKey, kSettingOne, kNoDriverKey, kSettingOne}},
    {"a removal, the record edited by hand", kRemoval, kMachine, Run::Removal, {}, {kTolvanesZero, kMalformed, kTolvanesZero, kMalformed}},
    {"a removal, the record hidden from the installing user", kRemoval, kMachine, Run::Removal, {},
     {kTolvanesZero, kSettingOne, kSettingOne, kSettingOne, kHidden}},
    {"a removal, the value cannot be read after the driver's key is open", kRemoval, kMachine, Run::Removal, {},
     {kValueUnreadable, kSettingOne, kValueUnreadable, kSettingOne}},
    {"a removal whose reading fails", kRemoval, kMachine, Run::Removal, {}, kRemovalReadingFails},
    {"a removal with no reading", kRemoval, kMachine, Run::Removal, {}, kRemovalNoReading},
    // A removal by the product's feature: REMOVE="ALL" only from
    // InstallValidate on, and still a removal that must go through.
    {"a removal by its feature", kFeatureRemoval, kMachine, Run::Removal, {}, kRestoresOne},
    {"a removal by its feature whose reading fails", kFeatureRemoval, kMachine, Run::Removal, {}, kRemovalReadingFails},
    // Rollback disabled: an install is refused, before anything changes,
    // whether the launch conditions see it or only InstallInitialize; a
    // removal goes through.
    {"a first install with rollback disabled", {{L"RollbackDisabled", L"1"}}, nullptr, Run::Refused, {}, kFirstFindsOne},
    {"a second install with rollback disabled", {{L"Installed", L"1"}, {L"RollbackDisabled", L"1"}}, kMachine, Run::Refused, {},
     kKeepsOne},
    {"a first install, rollback disabled by the policy after the launch conditions", {}, nullptr, Run::Refused, {}, kFirstFindsOne, true,
     {{L"RollbackDisabled", L"1"}}},
    {"an upgrade, rollback disabled by the policy after the launch conditions", kUpgrade, kMachine, Run::Refused, {}, kKeepsOne, true,
     {{L"RollbackDisabled", L"1"}}},
    {"a removal with rollback disabled", {{L"Installed", L"1"}, {L"REMOVE", L"ALL"}, {L"RollbackDisabled", L"1"}}, kMachine, Run::Removal,
     {}, kRestoresOne},
    {"a removal by its feature with rollback disabled", {{L"Installed", L"1"}, {L"REMOVE", kFeature}, {L"RollbackDisabled", L"1"}},
     kMachine, Run::Removal, {}, kRestoresOne, true, {{L"RollbackDisabled", L"1"}}},
};

// A removal must always go through: none of its changes' failures ends it.
// Every other run's changes each end it when they fail.
void ExpectFailuresCount(Checks& checks, const std::vector<ScriptEntry>& script, size_t removalEntries, bool removal) {
    for (size_t i = 0; i < script.size(); ++i) {
        const ScriptEntry& entry = script[i];
        if (entry.rollback) {
            continue;
        }
        const bool inRemoval = removal || i < removalEntries;
        checks.Expect(entry.ignoresFailure == inRemoval, "%s's failure %s", Narrow(entry.action).c_str(),
                      entry.ignoresFailure ? "is ignored, in a run that must end with it" : "ends a removal, which must go on");
    }
}

// The setting is read once in every run, before anything changes; a failed
// reading ends an install and never a removal.
void ExpectReading(Checks& checks, const Played& played, bool removal) {
    checks.Expect(played.readings == 1, "the setting is read %d times, expected once", played.readings);
    if (played.readings == 1) {
        checks.Expect(played.readingIgnoresFailure == removal, "a failed reading %s",
                      removal ? "ends a removal, which must go on" : "is ignored in an install, which must end with it");
    }
}

void ExpectSituation(Checks& checks, const Package& package, PackageKind kind, const Situation& situation) {
    checks.Case(situation.name);
    // What the earlier install left: its task, the choice it kept, and the
    // driver's setting with its record.
    MachineState before;
    if (situation.kept) {
        before.task = before.choice = situation.kept;
    }
    before.setting = situation.setting.found;
    before.record = situation.setting.recorded;
    before.recordHidden = situation.setting.hidden;
    before.settingHidden = situation.setting.settingHidden;
    const Reading reading = situation.setting.reading;
    Played played;
    if (!Play(checks, package, situation.properties, situation.kept, before, reading, played, situation.late)) {
        return;
    }
    const bool refused = played.refused;
    std::vector<ScriptEntry>& script = played.script;
    if (!checks.Expect(refused == (situation.run == Run::Refused), "the launch conditions %s the run", refused ? "refuse" : "allow") ||
        refused) {
        return;
    }
    ExpectReading(checks, played, situation.run == Run::Removal);
    if (played.ended) {
        checks.Expect(situation.run == Run::Ends, "the run ends at the setting's reading");
        return;
    }
    size_t removalEntries = 0;
    if (situation.run == Run::First && situation.kept) {
        // An upgrade: the earlier release is removed first, in the same
        // transaction; it is a package of these sources too.
        Played removal;
        Properties removing = kRemoval;
        removing.push_back({L"UPGRADINGPRODUCTCODE", kEarlierProduct});
        if (Play(checks, package, removing, situation.kept, before, reading, removal)) {
            ExpectReading(checks, removal, true);
            script.insert(script.begin(), removal.script.begin(), removal.script.end());
            removalEntries = removal.script.size();
        }
    }
    ExpectPartners(checks, script);
    ExpectFailuresCount(checks, script, removalEntries, situation.run == Run::Removal);
    MachineState after = before;
    if (situation.run == Run::First || situation.run == Run::Again) {
        after.task = after.choice = situation.ends[kind];
        checks.Expect(played.task == situation.ends[kind], "TASK is %s, expected %s", Narrow(played.task).c_str(),
                      Narrow(situation.ends[kind]).c_str());
    } else if (situation.run == Run::Removal) {
        after.task = after.choice = kNone;
    }
    after.setting = situation.setting.ends;
    after.record = situation.setting.endRecord;
    after.recordHidden = situation.setting.hidden && after.record != kNoRecord;
    after.settingHidden = situation.setting.settingHidden;
    const bool ended = ExpectScript(checks, script, before, after, situation.rollsBackToBefore);
    checks.Expect(ended == (situation.run == Run::Ends), "the run %s", ended ? "ends with a change that fails" : "goes to its end");
}

void ExpectPlacement(Checks& checks, const Package& package) {
    checks.Case("the old product removed right after InstallInitialize, inside the transaction, after the refusal without rollback");
    const auto initialize = std::find_if(package.sequence.begin(), package.sequence.end(),
                                         [](const SequencedAction& step) { return step.name == L"InstallInitialize"; });
    auto next = initialize == package.sequence.end() ? initialize : std::next(initialize);
    const auto isError = [&](const SequencedAction& step) {
        const auto action = package.actions.find(step.name);
        return action != package.actions.end() && (action->second.type & kBaseTypeMask) == kError;
    };
    const bool refusal = next != package.sequence.end() && isError(*next);
    checks.Expect(refusal, "the action after InstallInitialize is %s, not an error action",
                  next != package.sequence.end() ? Narrow(next->name).c_str() : "none");
    if (refusal) {
        ++next;
    }
    checks.Expect(next != package.sequence.end() && next->name == L"RemoveExistingProducts", "the action after that is %s",
                  next != package.sequence.end() ? Narrow(next->name).c_str() : "none");

    // Which reading runs, once in each run, the situations show.
    checks.Case("the driver's setting read before anything changes, and only the reading says it was read and whether it is Tolvane's 0");
    int readings = 0;
    for (auto step = package.sequence.begin(); step != package.sequence.end(); ++step) {
        const auto action = package.actions.find(step->name);
        if (action != package.actions.end() && FromBinaryTable(package, action->second) && action->second.target == kReadSetting) {
            ++readings;
            checks.Expect(step < initialize, "%s reads the setting after InstallInitialize", Narrow(step->name).c_str());
        }
    }
    checks.Expect(readings > 0, "no action reads the setting");
    for (const wchar_t* readingOnly : {kSettingReadProperty, kTolvanesZeroProperty}) {
        for (const auto& entry : package.actions) {
            checks.Expect(!((entry.second.type & kBaseTypeMask) == kSetProperty && entry.second.source == readingOnly), "%s sets %s",
                          Narrow(entry.first).c_str(), Narrow(readingOnly).c_str());
        }
        for (const auto& property : package.properties) {
            checks.Expect(property[0] != readingOnly, "the Property table sets %s", Narrow(readingOnly).c_str());
        }
    }
}

void ExpectAccounts(Checks& checks, const Package& package) {
    checks.Case("every change in the script, as the installer's own account; nothing else runs a program");
    for (const auto& entry : package.actions) {
        const std::string name = Narrow(entry.first);
        const int type = entry.second.type;
        if (type & kInScript) {
            checks.Expect((type & kNoImpersonate) != 0, "%s runs in the script as the user who started the install", name.c_str());
        } else {
            const bool reads = FromBinaryTable(package, entry.second) && entry.second.target == kReadSetting;
            // The installer ignores the impersonation bit outside the
            // script: an immediate action always runs as the installing user.
            checks.Expect((type & kBaseTypeMask) == kSetProperty || (type & kBaseTypeMask) == kError || reads,
                          "%s is immediate and of type %d, neither a property set, an error nor the setting's reading", name.c_str(),
                          type);
        }
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const wchar_t* kinds[kPackageKinds] = {L"given", kMachineTask, kAdministratorsTask};
    const auto kind = argc == 3 ? std::find_if(std::begin(kinds), std::end(kinds), [&](const wchar_t* k) { return wcscmp(k, argv[2]) == 0; })
                                : std::end(kinds);
    if (kind == std::end(kinds)) {
        std::fprintf(stderr, "usage: tolvane_check_package <package.msi> <given|machine|administrators>\n");
        return kExitUsage;
    }
    Checks checks("package");
    checks.Case("read through Windows Installer");
    Package package;
    std::string error;
    const bool loaded = Load(ToWindowsPath(argv[1]), package, error);
    if (!checks.Expect(loaded, "%s", error.c_str())) {
        return Finish(checks);
    }
    ExpectPlacement(checks, package);
    ExpectAccounts(checks, package);
    for (const Situation& situation : kSituations) {
        ExpectSituation(checks, package, static_cast<PackageKind>(kind - std::begin(kinds)), situation);
    }
    return Finish(checks);
}
