// The pilot's checks: each a small function over what the pilot read, giving
// its name, what was expected, what was seen and a verdict.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/common/task_rules.h"
#include "tests/pilot/access.h"
#include "tests/pilot/events.h"
#include "tests/pilot/installer.h"
#include "tests/pilot/machine.h"
#include "tests/pilot/scheduler.h"

enum class Verdict { Passed, Failed, NotShownUnderWine, NotRun };

struct CheckResult {
    std::string name;
    std::string expected;
    std::string seen;
    Verdict verdict = Verdict::NotRun;
    std::string reason;  // why it is not shown, or not reached
};

// A check judged by the caller.
CheckResult Judge(const std::string& name, const std::string& expected, const std::string& seen, bool passed);
// The registry's value against the one expected.
CheckResult SettingIs(const std::string& name, const Setting& expected, const Setting& seen);
// The package's record of the driver's setting.
CheckResult RecordIs(const std::string& name, const std::wstring& expected, const std::wstring& seen);
// An installer run that succeeded.
CheckResult Succeeded(const std::string& name, const InstallerRun& run);
// A run the package refuses: a fatal error.
CheckResult Refused(const std::string& name, const InstallerRun& run);
// A run made to fail, under Wine: the fatal error, or the result Wine's
// installer gives where a deferred action fails.
CheckResult FailedUnderWine(const std::string& name, const InstallerRun& run);
// The message the run gave the person.
CheckResult Said(const std::string& name, const InstallerRun& run, const std::wstring& message);
// The task's command ended 0 and left Tolvane's 0.
CheckResult RunEnded(const std::string& name, DWORD exitCode, const std::string& how, const Setting& seen);
// The registered task's definition, as the task of KIND must be.
CheckResult DefinitionIs(const std::string& name, const TaskReading& task, const TaskKind& kind, const std::wstring& installedExe,
                         const std::wstring& taskName);
// What Wine keeps of a registered task too: its time limit, which tells the
// kinds apart; the choice kept for KIND, and the record as expected.
CheckResult RegisteredAs(const std::string& name, const TaskReading& task, const TaskKind& kind, const std::wstring& choice,
                         const std::wstring& expectedRecord, const std::wstring& record);
// What the package leaves behind: nothing, after a removal or a rollback.
struct Leftovers {
    size_t products = 0;
    bool task = false;
    bool key = false;
    bool folder = false;
};
CheckResult NothingLeft(const std::string& name, const Leftovers& left, const Setting& expected, const Setting& seen);
// A DWORD of the product's entry in the installed programs.
CheckResult EntrySays(const std::string& name, const wchar_t* valueName, bool read, DWORD value, DWORD expected);
// Only the system, administrators and the installer's service may change
// what is in the folder; CREATOR OWNER only what its creator made.
CheckResult FolderGuarded(const std::string& name, const AccessReading& access);
// The task's events: each of EXPECTED in that order (others between), none
// of REFUSED.
CheckResult EventsAre(const std::string& name, const EventReading& events, const std::vector<unsigned>& expected,
                      const std::vector<unsigned>& refused);
// A text in a run's verbose log: there (or not).
CheckResult LogSays(const std::string& name, const InstallerRun& run, const std::wstring& text, bool present);
// The same over a log's bytes as read (null: the log LOG not read).
CheckResult LogHolds(const std::string& name, const std::wstring& log, const std::string* bytes, const std::wstring& text,
                     bool present);
// The task's last run result, as the scheduler says it.
CheckResult LastResultIs(const std::string& name, const TaskReading& task, LONG expected, const std::string& meaning);
// An exe's file version as its version resource holds it (VS_FIXEDFILEINFO's
// dwFileVersionMS and dwFileVersionLS), read: whether it could be.
struct FileVersion {
    bool read = false;
    DWORD high = 0;
    DWORD low = 0;
};
FileVersion ReadFileVersion(const std::wstring& path);
// The installed exe's file version, as the package's version says it.
CheckResult VersionIs(const std::string& name, const std::wstring& path, const std::wstring& packageVersion);
CheckResult VersionIs(const std::string& name, const FileVersion& version, const std::wstring& packageVersion);
// A run the installer ended as TASK expected (3010: done, a restart needed).
CheckResult EndedWith(const std::string& name, const InstallerRun& run, UINT expected);
// A process the pilot started is still running.
CheckResult StillRunning(const std::string& name, HANDLE process);
// Products Windows Installer lists as installed.
CheckResult ProductInstalled(const std::string& name, const std::vector<std::wstring>& installed, const std::wstring& product);

const char* VerdictText(Verdict verdict);

// The task's run ended with exit code 0 and left the value as EXPECTED.
CheckResult RunLeft(const std::string& name, DWORD exitCode, const std::string& how, const Setting& expected, const Setting& seen);

// A run stuck on its box, as the scheduler left it after its time limit.
struct StuckRunReading {
    TaskReading task;
    EventReading events;
    unsigned secondsAfterRegistration = 0;  // when the pilot saw it ended
    unsigned timeLimitSeconds = 0;          // the task's ExecutionTimeLimit
};
// Each outcome the documentation allows: the scheduler ended it (267014,
// event 111), or its box closed on the scheduler's WM_CLOSE and the exe
// ended itself (0); never before the time limit. Names the one seen.
CheckResult StuckRunEnded(const std::string& name, const StuckRunReading& reading);
// PATH is among the files Windows deletes at the next restart (sources of
// PendingFileRenameOperations, in their \??\ form).
CheckResult LeftForRestart(const std::string& name, const std::vector<std::wstring>& pending, const std::wstring& path);
// A definition's text as the 64-bit Task Scheduler service expands it: on
// 64-bit Windows a 32-bit process's %ProgramFiles% names the (x86) folder
// (WOW64), the service's the 64-bit one, which ProgramW6432 names there.
std::wstring AsTheServiceExpands(const std::wstring& text, bool is64BitWindows);
