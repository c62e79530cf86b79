// The pilot: on a Windows test machine, installs, runs and removes the
// package in each situation the person's list walks, reads what each left
// through Windows' own interfaces, and reports every check. Each situation
// starts from a known machine, and a failed check ends its situation, not
// the walk. It puts the machine back whatever happens. Under Wine it stands
// in for the scheduler's run and says which checks Wine cannot show.
//   pilot.exe --test-machine [--packages DIR] [--report DIR] [--only SITUATION]...
//   pilot.exe --restore [--report DIR]
//   pilot.exe --list-checks
#include <windows.h>
#include <msi.h>
#include <oleauto.h>

#include <algorithm>
#include <cwchar>
#include <initializer_list>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "framework/dll_directories.h"
#include "tests/common/child_process.h"
#include "tests/common/file_bytes.h"
#include "tests/common/product_facts.h"
#include "tests/common/setting_cases.h"
#include "tests/common/text.h"
#include "tests/common/unique_handle.h"
#include "tests/pilot/access.h"
#include "tests/pilot/checks.h"
#include "tests/pilot/events.h"
#include "tests/pilot/installer.h"
#include "tests/pilot/machine.h"
#include "tests/pilot/scheduler.h"

namespace {

constexpr int kExitPassed = 0;
constexpr int kExitCheckFailed = 1;
constexpr int kExitRefused = 2;
constexpr int kExitNotPutBack = 3;
constexpr wchar_t kTestMachineFlag[] = L"--test-machine";
constexpr wchar_t kRestoreFlag[] = L"--restore";
constexpr wchar_t kListChecksFlag[] = L"--list-checks";
constexpr wchar_t kPackagesOption[] = L"--packages";
constexpr wchar_t kReportOption[] = L"--report";
constexpr wchar_t kOnlyOption[] = L"--only";
constexpr wchar_t kReportFolderName[] = L"pilot-report";
constexpr wchar_t kStateFileName[] = L"state.txt";
constexpr wchar_t kReportFileName[] = L"report.txt";
constexpr wchar_t kRefusalFileName[] = L"not-started.txt";
constexpr wchar_t kProductPackage[] = L"Tolvane.msi";
constexpr wchar_t kNextPackage[] = L"Tolvane-next.msi";
constexpr wchar_t kFaultPackage[] = L"Tolvane-fails.msi";
constexpr wchar_t kNextFaultPackage[] = L"Tolvane-next-fails.msi";
// The kit's list of its files, one name a line (tests/pilot/write_kit.sh).
constexpr wchar_t kFileList[] = L"files.txt";
constexpr wchar_t kDefinitionFile[] = L"machine-task.xml";
constexpr wchar_t kRemoval[] = L"REMOVE=ALL";
// What msiexec /fa runs.
constexpr wchar_t kRepair[] = L"REINSTALL=ALL REINSTALLMODE=a";
// A removal that leaves a running copy alone: its exe goes at a restart.
constexpr wchar_t kRemovalKeepingCopies[] = L"REMOVE=ALL MSIRESTARTMANAGERCONTROL=Disable";
// The fault package's points (TOLVANE_TEST_FAIL).
constexpr wchar_t kFaultProperty[] = L"TOLVANE_TEST_FAIL=";
constexpr wchar_t kFaultAtInstallEnd[] = L"install-end";
constexpr wchar_t kFaultAfterDeletion[] = L"after-deletion";
constexpr wchar_t kFaultAtRemovalEnd[] = L"removal-end";
constexpr wchar_t kFaultAtReading[] = L"reading";
constexpr wchar_t kFaultNoReading[] = L"no-reading";
// Each fails a first install: after the task's registration, and at the
// record's, the choice's and the registration's own writes.
constexpr const wchar_t* kInstallFaultPoints[] = {kFaultAtInstallEnd, L"record", L"choice", L"register"};
// The package's own lines in a run's log.
constexpr wchar_t kPutBackLine[] = L"Tolvane: the driver's setting put back";
const std::wstring kRefusedRestoreLine =
    L"Tolvane: the driver's setting left as it is (recorded: " + kSettingOne + L"): the restore was refused, error 5";
// The installer's own note of error 1723, in every display language.
constexpr wchar_t kNoEntryNote[] = L"1: 1723 ";
// The hand-made task: the kit's exe and definition, a folder and a name of
// its own.
constexpr wchar_t kProductExe[] = L"tolvane.exe";
constexpr wchar_t kHandMadeDefinition[] = L"hand-made-machine-task.xml";
constexpr wchar_t kHandMadeTaskName[] = L"Tolvane by hand";
constexpr wchar_t kHandMadeFolder[] = L"%ProgramFiles%\\Tolvane by hand";
constexpr wchar_t kNoModify[] = L"NoModify";
constexpr wchar_t kLocalSystemSid[] = L"S-1-5-18";
constexpr wchar_t kAdministratorsSid[] = L"S-1-5-32-544";
// The scheduler's events: registered, started by the registration
// trigger, started on demand.
constexpr unsigned kEventRegistered = 106;
constexpr unsigned kEventRegistrationTrigger = 109;
constexpr unsigned kEventOnDemand = 110;
// The registration run starts about 30 seconds after the registration;
// a normal run takes two seconds.
constexpr DWORD kRegistrationDelayMs = 30 * 1000;
constexpr DWORD kRegistrationRunWaitMs = 120 * 1000;
constexpr DWORD kPollMs = 1000;
constexpr DWORD kStandInWaitMs = 60 * 1000;
// The machine task's run, stuck on its box, meets its five-minute limit;
// the service then sends WM_CLOSE, and Task Scheduler 1.0 documented up to
// three minutes more before TerminateProcess. A minute's margin on top.
constexpr DWORD kTimeLimitMs = 5 * 60 * 1000;
constexpr DWORD kCloseToKillMs = 3 * 60 * 1000;
constexpr DWORD kStuckRunMarginMs = 60 * 1000;
constexpr DWORD kStuckRunWaitMs = kRegistrationDelayMs + kTimeLimitMs + kCloseToKillMs + kStuckRunMarginMs;
// Long enough for a started copy to show its box; and for a killed one to end.
constexpr DWORD kBoxShownMs = 3000;
constexpr DWORD kEndedWaitMs = 10 * 1000;
// How long a leftover install folder is tried again while a copy that a
// cut-off run started may still hold its exe (a run ends two seconds after
// its start, or at its box's dismissal).
constexpr DWORD kLeftoverDeleteWaitMs = 30 * 1000;
constexpr wchar_t kWindowsVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr wchar_t kCodeIntegrityPolicyKey[] = L"SYSTEM\\CurrentControlSet\\Control\\CI\\Policy";
constexpr wchar_t kSmartAppControlValue[] = L"VerifiedAndReputablePolicyState";
constexpr wchar_t kAppLockerKey[] = L"SOFTWARE\\Policies\\Microsoft\\Windows\\SrpV2";
constexpr wchar_t kActiveCodeIntegrityPolicies[] = L"\\CodeIntegrity\\CiPolicies\\Active\\*.cip";
constexpr wchar_t kMarkOfTheWeb[] = L":Zone.Identifier";
// SYSTEM_POWER_STATUS.SystemStatusFlag (older headers name it Reserved1).
constexpr BYTE kBatterySaverOn = 1;

// Why Wine cannot show a check: one text each, used by the table below.
constexpr char kNoTaskKept[] = "Wine keeps no trigger, principal or command of a registered task";
constexpr char kNoLaunchMessage[] = "Wine's installer fails a launch condition without passing its message to the external UI handler";
constexpr char kNoEventLog[] = "Wine's event log API is a stub: EvtQuery fails";
constexpr char kOwnerOnlyFolder[] = "Wine gives a new folder one entry, its owner's full control, and inherits none";
constexpr char kForgetsProduct[] = "after a failed maintenance run, Wine's installer no longer lists the product";
constexpr char kNoRemovalRollback[] = "Wine's rollback of a removal puts back neither the removed files nor the product's entry";
constexpr char kNoUpgradeRollback[] = "Wine cannot roll back an upgrade";
constexpr char kOwnRemoval[] = "Wine runs the earlier release's removal as an installation of its own, which puts the setting back";
constexpr char kNoSystemAccount[] = "Wine runs no task as the system account, refuses it nothing, and holds no file in use";
constexpr char kNo1723[] = "Wine's installer goes on past an entry the DLL lacks, without error 1723";
constexpr char kNoRollbackPolicy[] = "Wine's installer ignores the DisableRollback policy";

struct Paths {
    std::wstring packages;
    std::wstring report;
    std::wstring State() const { return report + L"\\" + kStateFileName; }
    std::wstring Package(const wchar_t* name) const { return packages + L"\\" + name; }
};

// One row of the table of checks: its name, and where Wine cannot show it,
// why (nullptr: Wine shows it, and it must pass there).
struct CheckRow {
    std::string name;
    const char* whyWineCannotShow = nullptr;
};

struct Walk;

// A situation of the walk: what it does, the driver's setting it starts
// from (a record text of tests/common/setting_cases.h), the function that
// walks it (false at its first failed check), and its checks in the order
// it makes them, after the known machine's.
struct Situation {
    const char* name;
    const char* what;
    const std::wstring* startingSetting;
    bool (*walk)(Walk&);
    std::vector<CheckRow> rows;
};
const std::vector<Situation>& Situations();

std::string KnownMachineCheck(const Situation& situation) {
    return std::string(situation.name) + ": from a known machine";
}

// Every row, in the order of the walk.
std::vector<CheckRow> AllChecks() {
    std::vector<CheckRow> rows;
    for (const Situation& situation : Situations()) {
        rows.push_back({KnownMachineCheck(situation)});
        rows.insert(rows.end(), situation.rows.begin(), situation.rows.end());
    }
    return rows;
}

std::wstring ExeFolder() {
    wchar_t path[MAX_PATH] = L"";
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\'));
}

bool Elevated() {
    KernelObject token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.Out())) {
        return false;
    }
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    return ::GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &size) && elevation.TokenIsElevated != 0;
}

bool Is64BitWindows() {
#ifdef _WIN64
    return true;
#else
    BOOL wow64 = FALSE;
    return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
#endif
}

std::wstring InstalledExe() {
    return Is64BitWindows() ? kInstalledExe : kInstalledExeOn32BitWindows;
}

std::wstring InstalledFolder() {
    const std::wstring exe = InstalledExe();
    return exe.substr(0, exe.find_last_of(L'\\'));
}

std::wstring SystemFolder() {
    wchar_t folder[MAX_PATH] = L"";
    ::GetSystemDirectoryW(folder, MAX_PATH);
    return folder;
}

// The system folder of Windows' own bitness: a 32-bit process on 64-bit
// Windows reaches it through Sysnative, System32 being redirected for it.
std::wstring NativeSystemFolder() {
#ifdef _WIN64
    return SystemFolder();
#else
    if (!Is64BitWindows()) {
        return SystemFolder();
    }
    wchar_t windows[MAX_PATH] = L"";
    ::GetWindowsDirectoryW(windows, MAX_PATH);
    return std::wstring(windows) + L"\\Sysnative";
#endif
}

// A definition's text as the Task Scheduler service expands it, in one
// place. TOLVANE_PILOT_OWN_EXPANSION builds the pilot made wrong for the
// stand-in's check: the pilot's own expansion, which on 64-bit Windows
// names the (x86) folder in a 32-bit pilot.
std::wstring ExpandedAsTheService(const std::wstring& text) {
#ifdef TOLVANE_PILOT_OWN_EXPANSION
    return Expanded(text);
#else
    return Expanded(AsTheServiceExpands(text, Is64BitWindows()));
#endif
}

BOOL WINAPI OnConsoleControl(DWORD) {
    std::printf("cancelling: the running step stops, and the machine is put back\n");
    std::fflush(stdout);
    RequestCancel();
    return TRUE;
}

// A value of a key of HKLM, in the 64-bit view.
bool MachineValue(const wchar_t* path, const wchar_t* name, DWORD flags, void* data, DWORD size) {
    const RegistryKey key = OpenMachineKey(path, KEY_READ | KEY_WOW64_64KEY);
    return key.Valid() && ::RegGetValueW(key.Get(), nullptr, name, flags, nullptr, data, &size) == ERROR_SUCCESS;
}

std::string RegistryText(const wchar_t* name) {
    wchar_t text[MAX_PATH] = L"";
    return MachineValue(kWindowsVersionKey, name, RRF_RT_REG_SZ, text, sizeof text) ? Narrow(text) : "?";
}

std::string DisplayLanguage() {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = L"";
    return ::LCIDToLocaleName(MAKELCID(::GetUserDefaultUILanguage(), SORT_DEFAULT), name, LOCALE_NAME_MAX_LENGTH, 0) > 0
               ? Narrow(name)
               : "?";
}

std::string WindowsLine() {
    using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
    OSVERSIONINFOW version = {};
    version.dwOSVersionInfoSize = sizeof version;
    const FARPROC found = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion");
    if (found != nullptr) {
        reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void (*)()>(found))(&version);
    }
    DWORD revision = 0;
    MachineValue(kWindowsVersionKey, L"UBR", RRF_RT_REG_DWORD, &revision, sizeof revision);
    return "Windows " + std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) + ", build " +
           std::to_string(version.dwBuildNumber) + "." + std::to_string(revision) + ", edition " + RegistryText(L"EditionID") +
           ", display language " + DisplayLanguage() + ", " + (Is64BitWindows() ? "64-bit" : "32-bit") + " Windows, the pilot " +
           (sizeof(void*) == 8 ? "64-bit" : "32-bit");
}

std::string Listed(const std::vector<std::wstring>& entries) {
    std::string text;
    for (const std::wstring& entry : entries) {
        text += (text.empty() ? "" : ", ") + Narrow(entry);
    }
    return text;
}

// A file opened for appending lines; each is on disk when Line returns.
class ReportFile {
public:
    explicit ReportFile(const std::wstring& path)
        : m_file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)) {}
    bool Opened() const { return m_file.Valid(); }
    // Written and flushed, so that a run cut off keeps every line before.
    bool Line(const std::string& line) {
        const std::string text = line + "\r\n";
        DWORD written = 0;
        return Opened() && ::WriteFile(m_file.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
               written == text.size() && ::FlushFileBuffers(m_file.Get());
    }

private:
    const FileHandle m_file;
};

// The report: printed as it goes, and each line on disk at once. Every
// check is one of the table's rows, reported once.
class Report {
public:
    Report(const Paths& paths, bool underWine)
        : m_paths(paths), m_underWine(underWine), m_file(paths.report + L"\\" + kReportFileName), m_rows(AllChecks()) {}

    bool Opened() const { return m_file.Opened(); }

    void Line(const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        m_written = m_file.Line(line) && m_written;
    }

    // Records a check; false where it failed, or where Ctrl+C stops the run.
    bool Add(CheckResult check) {
        const CheckRow* row = Row(check.name);
        if (row == nullptr || m_reported.count(check.name) > 0) {
            check.verdict = Verdict::Failed;
            check.reason = row == nullptr ? "not among the pilot's checks (--list-checks)" : "reported twice";
        }
        m_reported.insert(check.name);
        m_checks.push_back(check);
        if (check.verdict == Verdict::Failed && m_firstFailed.empty()) {
            m_firstFailed = check.name;
        }
        std::string line = "check \"" + check.name + "\": expected " + check.expected + "; seen " + check.seen + "; " +
                           VerdictText(check.verdict);
        if (!check.reason.empty()) {
            line += " (" + check.reason + ")";
        }
        Line(line);
        return check.verdict != Verdict::Failed && !CancelRequested();
    }

    // Only a row that says why may go unshown, and only under Wine.
    bool NotShownUnderWine(const std::string& name) {
        const CheckRow* row = Row(name);
        CheckResult check;
        check.name = name;
        check.expected = "shown";
        check.seen = "not shown";
        const bool listed = m_underWine && row != nullptr && row->whyWineCannotShow != nullptr;
        check.verdict = listed ? Verdict::NotShownUnderWine : Verdict::Failed;
        check.reason = listed ? row->whyWineCannotShow : "not among the checks Wine cannot show";
        return Add(check);
    }

    // Each row of SITUATION not reported yet: not reached, and why.
    void NotReached(const Situation& situation, const std::string& why) {
        std::vector<std::string> names = {KnownMachineCheck(situation)};
        for (const CheckRow& row : situation.rows) {
            names.push_back(row.name);
        }
        for (const std::string& name : names) {
            if (m_reported.insert(name).second) {
                CheckResult check;
                check.name = name;
                check.verdict = Verdict::NotRun;
                check.reason = why;
                m_checks.push_back(check);
                Line("check \"" + name + "\": " + VerdictText(check.verdict) + " (" + why + ")");
            }
        }
    }

    // The first failed check since the last call, for a not-reached line.
    std::string TakeFirstFailed() {
        std::string failed;
        failed.swap(m_firstFailed);
        return failed;
    }

    void Log(const InstallerRun& run) {
        m_logs.push_back(run.log);
        m_lastRun = run;
        if (run.busySeconds > 0) {
            Line("another installation was in progress (1618): the run waited " + std::to_string(run.busySeconds) + " s");
        }
    }
    const InstallerRun& LastRun() const { return m_lastRun; }

    // RESTART_LEFT: what this run left for Windows to do at the restart.
    int Finish(bool putBack, const std::vector<std::wstring>& restartLeft) {
        for (const std::wstring& log : m_logs) {
            Line("log: " + Narrow(log));
        }
        const auto count = [&](Verdict verdict) {
            return std::count_if(m_checks.begin(), m_checks.end(), [&](const CheckResult& check) { return check.verdict == verdict; });
        };
        const auto failed = count(Verdict::Failed);
        const bool passed = failed == 0 && !CancelRequested() && putBack && m_written;
        Line("a restart pending after the run: " +
             (restartLeft.empty() ? std::string("none left by this run")
                                  : "left by this run (" + Listed(restartLeft) + "): restart the machine before another run"));
        Line("machine put back: " + std::string(!putBack             ? "NO: see the lines above, and run --restore"
                                                : restartLeft.empty() ? "yes"
                                                                      : "once the machine restarts"));
        Line("overall: " + std::string(passed ? "passed" : "FAILED") + " (" + std::to_string(m_checks.size()) + " checks, " +
             std::to_string(failed) + " failed, " + std::to_string(count(Verdict::NotShownUnderWine)) + " not shown under Wine, " +
             std::to_string(count(Verdict::NotRun)) + " not reached" + (CancelRequested() ? ", cancelled" : "") +
             (m_written ? "" : ", the report file not all written") + ")");
        std::printf("report: %s\n", Narrow(m_paths.report + L"\\" + kReportFileName).c_str());
        return passed ? kExitPassed : (putBack ? kExitCheckFailed : kExitNotPutBack);
    }

private:
    const CheckRow* Row(const std::string& name) const {
        const auto found = std::find_if(m_rows.begin(), m_rows.end(), [&](const CheckRow& row) { return row.name == name; });
        return found != m_rows.end() ? &*found : nullptr;
    }

    const Paths& m_paths;
    const bool m_underWine;
    ReportFile m_file;
    const std::vector<CheckRow> m_rows;
    bool m_written = true;
    std::set<std::string> m_reported;
    std::string m_firstFailed;
    std::vector<CheckResult> m_checks;
    std::vector<std::wstring> m_logs;
    InstallerRun m_lastRun;
};

// Runs a command line as it stands and waits for it, at most TIMEOUT_MS.
// Its exit code, or why it did not start.
DWORD RunCommand(std::wstring commandLine, DWORD timeoutMs, std::string& how) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started = {};
    if (!::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &started)) {
        const DWORD error = ::GetLastError();
        how = "not started: error " + std::to_string(error);
        return error;
    }
    const KernelObject process(started.hProcess);
    const KernelObject thread(started.hThread);
    DWORD code = WAIT_TIMEOUT;
    if (::WaitForSingleObject(process.Get(), timeoutMs) == WAIT_OBJECT_0) {
        ::GetExitCodeProcess(process.Get(), &code);
    } else {
        how += ", ended at the pilot's time limit";
        ::TerminateProcess(process.Get(), code);
        ::WaitForSingleObject(process.Get(), kEndedWaitMs);
    }
    return code;
}

// Under Wine, the stand-in for the scheduler's run: the definition's
// command, given unexpanded to the cmd.exe of Windows' own bitness, so that
// it is expanded and started from a 64-bit process on 64-bit Windows, as
// the service does.
DWORD StartAsTheService(const std::wstring& command, std::string& how) {
    const std::wstring shell = NativeSystemFolder() + L"\\cmd.exe";
    // cmd takes the outer quotes off what follows /c.
    how = "started by the pilot through " + Narrow(shell) + " (Wine runs no task), the exe as the service expands it: " +
          Narrow(ExpandedAsTheService(command));
    return RunCommand(L"\"" + shell + L"\" /d /c \"" + command + L"\"", kStandInWaitMs, how);
}

// schtasks from the system folder, never through the search order.
DWORD Schtasks(const std::wstring& arguments, std::string& how) {
    return RunCommand(L"\"" + SystemFolder() + L"\\schtasks.exe\" " + arguments, kStandInWaitMs, how);
}

double Now() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    double date = 0;
    ::SystemTimeToVariantTime(&now, &date);
    return date;
}

std::wstring HandMadeFolder() {
    return ExpandedAsTheService(kHandMadeFolder);
}

std::wstring HandMadeExe() {
    return HandMadeFolder() + L"\\" + kProductExe;
}

bool HandMadeTaskThere() {
    return ReadRegisteredTask(kHandMadeTaskName).found || ::GetFileAttributesW(HandMadeFolder().c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool MakeHandMadeFolder(const std::wstring& exe) {
    return ::CreateDirectoryW(HandMadeFolder().c_str(), nullptr) && ::CopyFileW(exe.c_str(), HandMadeExe().c_str(), TRUE);
}

// A file or an empty folder deleted, or not there to delete.
bool Gone(BOOL deleted) {
    const DWORD error = ::GetLastError();
    return deleted || error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// Deletes the hand-made task and its folder, as the guide says; true when
// each deletion went through and neither is left.
bool RemoveHandMadeTask() {
    std::string how;
    if (ReadRegisteredTask(kHandMadeTaskName).found) {
        Schtasks(L"/Delete /TN \"" + std::wstring(kHandMadeTaskName) + L"\" /F", how);
    }
    const bool exeGone = Gone(::DeleteFileW(HandMadeExe().c_str()));
    const bool folderGone = Gone(::RemoveDirectoryW(HandMadeFolder().c_str()));
    const bool removed = exeGone && folderGone && !HandMadeTaskThere();
    if (!removed) {
        std::printf("restore: the hand-made task or its folder is left: the exe %s, the folder %s\n", exeGone ? "gone" : "NOT deleted",
                    folderGone ? "gone" : "NOT deleted");
    }
    return removed;
}

// A folder that holds only files, deleted with them: whether it is gone.
bool DeleteFolderOfFiles(const std::wstring& folder) {
    WIN32_FIND_DATAW found = {};
    bool filesGone = true;
    {
        const FindHandle search(::FindFirstFileW((folder + L"\\*").c_str(), &found));
        for (bool more = search.Valid(); more; more = ::FindNextFileW(search.Get(), &found)) {
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
                filesGone = Gone(::DeleteFileW((folder + L"\\" + found.cFileName).c_str())) && filesGone;
            }
        }
    }
    return filesGone && Gone(::RemoveDirectoryW(folder.c_str()));
}

// What a failed run may leave of the package's where the installer no
// longer lists it (Wine forgets a product after a failed maintenance run):
// its task and its install folder. True when neither is left.
bool RemovePackageLeftovers() {
    std::string how;
    if (ReadRegisteredTask(kTaskName).found) {
        Schtasks(L"/Delete /TN \"" + std::wstring(kTaskName) + L"\" /F", how);
        std::printf("restore: the package's task, left behind, deleted: %s\n", ReadRegisteredTask(kTaskName).found ? "NO" : "yes");
    }
    const std::wstring folder = InstalledFolder();
    if (::GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) {
        // A copy that a cut-off run started ends by itself within seconds,
        // and its exe cannot be deleted until then: tried again for a while.
        bool folderGone = DeleteFolderOfFiles(folder);
        for (DWORD waited = 0; !folderGone && waited < kLeftoverDeleteWaitMs; waited += kPollMs) {
            ::Sleep(kPollMs);
            folderGone = DeleteFolderOfFiles(folder);
        }
        std::printf("restore: the install folder, left behind, deleted: %s\n", folderGone ? "yes" : "NO");
    }
    return !ReadRegisteredTask(kTaskName).found && ::GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES;
}

// The machine as before the run: what Restore puts back, and what the
// package or the hand-made task may have left beside it.
bool PutBack(const MachineState& state, const std::wstring& upgradeCode, RestoreScope scope) {
    const bool restored = Restore(state, upgradeCode, scope);
    const bool leftoversGone = RemovePackageLeftovers();
    return RemoveHandMadeTask() && leftoversGone && restored;
}

// Whether the pilot runs under Wine, and which.
struct Host {
    bool underWine = false;
    std::string wineVersion;
};

// Wine says so through its own export of ntdll.
Host FindHost() {
    using WineVersion = const char*(CDECL*)();
    Host host;
    const FARPROC found = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
    host.underWine = found != nullptr;
    if (host.underWine) {
        host.wineVersion = reinterpret_cast<WineVersion>(reinterpret_cast<void (*)()>(found))();
    }
    return host;
}

// The record a row of the shared cases names, as ReadRecord gives it.
std::wstring RecordOf(const std::wstring& text) {
    return text == kNoRecord ? L"" : text;
}

// The kit's files, as its list names them; none where it cannot be read.
std::vector<std::wstring> KitFiles(const Paths& paths) {
    std::vector<std::wstring> files;
    std::string bytes;
    if (!ReadWholeFile(paths.Package(kFileList), bytes)) {
        return files;
    }
    for (std::size_t start = 0, end = 0; start < bytes.size(); start = end + 1) {
        end = std::min(bytes.find('\n', start), bytes.size());
        std::string name = bytes.substr(start, end - start);
        if (!name.empty() && name.back() == '\r') {
            name.pop_back();
        }
        if (!name.empty()) {
            files.push_back(paths.Package(Wide(name).c_str()));
        }
    }
    return files;
}

// The pilot and the kit's files that carry the mark of the web (a
// Zone.Identifier stream, as a downloaded zip's files get it).
std::vector<std::wstring> MarkedFiles(const Paths& paths) {
    std::vector<std::wstring> marked;
    wchar_t self[MAX_PATH] = L"";
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::vector<std::wstring> files = KitFiles(paths);
    if (std::none_of(files.begin(), files.end(), [&](const std::wstring& file) { return ::_wcsicmp(file.c_str(), self) == 0; })) {
        files.push_back(self);
    }
    for (const std::wstring& file : files) {
        // The stream opens only where it is there.
        const FileHandle stream(::CreateFileW((file + kMarkOfTheWeb).c_str(), GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
        if (stream.Valid()) {
            marked.push_back(file.substr(file.find_last_of(L'\\') + 1));
        }
    }
    return marked;
}

// What the machine holds that changes the verdicts, before anything changes.
void MachineFacts(Report& report, const Paths& paths, const MachineState& before, const std::vector<std::wstring>& pending) {
    report.Line("a restart pending before the run: " +
                (pending.empty() ? std::string("none (PendingFileRenameOperations)") : "yes: " + Listed(pending)));
    report.Line("the scheduler's history before the run: " +
                std::string(before.schedulerHistory == 1 ? "on" : before.schedulerHistory == 0 ? "off" : "not read"));
    report.Line("another Tolvane or its key: none (the pilot starts only then)");
    report.Line("the driver's key before the run: " +
                (before.driverKeysExisting == kDriverKeyCount
                     ? std::string("there, the machine's own (never deleted: the no-driver-key situation is not reached)")
                     : std::to_string(before.driverKeysExisting) + " of its 3 keys there: the pilot makes the others, and deletes them"));
    report.Line("the driver's setting before the run: " + Describe(before.setting));
    report.Line("the rollback policy DisableRollback before the run: " +
                (before.rollbackPolicy.set ? std::to_string(before.rollbackPolicy.value) : std::string("not set")));
    DWORD smartAppControl = 0;
    report.Line("Smart App Control (" + Narrow(kSmartAppControlValue) + "): " +
                (MachineValue(kCodeIntegrityPolicyKey, kSmartAppControlValue, RRF_RT_REG_DWORD, &smartAppControl, sizeof smartAppControl)
                     ? std::to_string(smartAppControl) + (smartAppControl == 0 ? " (off)" : " (not off: it may block the kit's unsigned exes)")
                     : std::string("not set")));
    WIN32_FIND_DATAW found = {};
    int policies = 0;
    const FindHandle search(::FindFirstFileW((NativeSystemFolder() + kActiveCodeIntegrityPolicies).c_str(), &found));
    for (bool more = search.Valid(); more; more = ::FindNextFileW(search.Get(), &found)) {
        ++policies;
    }
    const bool appLockerRules = OpenMachineKey(kAppLockerKey, KEY_READ | KEY_WOW64_64KEY).Valid();
    report.Line("application control: " + std::to_string(policies) + " active code integrity policies, AppLocker rules " +
                (appLockerRules ? "there" : "none"));
    const std::vector<std::wstring> marked = MarkedFiles(paths);
    report.Line("the kit's files with the mark of the web: " +
                (marked.empty() ? std::string("none") : Listed(marked) + " (unblock them as README.txt says, and run again)"));
}

// What every situation's walk reads and writes: the report its checks go
// to, where the pilot runs, the kit's paths, the machine as it was before
// the run (what the state file holds), and the installer runs made so far.
struct Walk {
    Walk(const Paths& paths, Report& report, const Host& host, const std::wstring& upgradeCode, const MachineState& before)
        : paths(paths), report(report), host(host), upgradeCode(upgradeCode), before(before), eventsSince(NowFileTime()),
          thisRelease(PackageProperty(paths.Package(kProductPackage), L"ProductCode")),
          nextRelease(PackageProperty(paths.Package(kNextPackage), L"ProductCode")) {}

    bool Add(const CheckResult& check) { return report.Add(check); }
    bool NotShownUnderWine(const std::string& name) { return report.NotShownUnderWine(name); }

    const Paths& paths;
    Report& report;
    const Host& host;
    const std::wstring upgradeCode;
    const MachineState& before;
    // The scheduler's events are read from the walk's start on.
    const ULONGLONG eventsSince;
    // The product codes of this release and of the next.
    const std::wstring thisRelease;
    const std::wstring nextRelease;
    // A task's run counts from this time on (a VARIANT date): the last
    // installer run's start, or the hand-made task's registration.
    double taskRunsFrom = 0;
    // When the last installer run ended, for the stuck run's seconds.
    ULONGLONG lastRunEndedTick = 0;
    // The installer runs made, for their logs' numbers.
    int installerRuns = 0;
};

// Under Wine, a part that Wine cannot show at all: each row whose name
// begins with one of PREFIXES, reported so, none run.
bool PartNotShownUnderWine(Walk& walk, std::initializer_list<const char*> prefixes) {
    for (const Situation& situation : Situations()) {
        for (const CheckRow& row : situation.rows) {
            const bool inPart =
                std::any_of(prefixes.begin(), prefixes.end(), [&](const char* prefix) { return row.name.rfind(prefix, 0) == 0; });
            if (inPart && !walk.NotShownUnderWine(row.name)) {
                return false;
            }
        }
    }
    return true;
}

// What the package may have left: its products, its task, its choice key
// and its install folder.
Leftovers ReadLeftovers(const Walk& walk) {
    Leftovers left;
    left.products = RelatedProducts(walk.upgradeCode).size();
    left.task = ReadRegisteredTask(kTaskName).found;
    left.key = ChoiceKeyExists();
    left.folder = ::GetFileAttributesW(InstalledFolder().c_str()) != INVALID_FILE_ATTRIBUTES;
    return left;
}

// Nothing of the package's, no hand-made task, the access rights and the
// policy as before the run, and the value as the situation starts from.
bool FromKnownMachine(Walk& walk, const std::string& name, const Setting& start) {
    const MachineState& before = walk.before;
    const bool restored = PutBack(before, walk.upgradeCode, RestoreScope::BetweenSituations);
    const bool written = start.deviceKey ? WriteSetting(start) : DeleteDriverKeysMade(before.driverKeysExisting);
    const Leftovers left = ReadLeftovers(walk);
    const bool accessAsBefore = before.deviceKeyAccess.empty() || KeyAccess(kDeviceKeyPath) == before.deviceKeyAccess;
    const RollbackPolicy policy = ReadRollbackPolicy();
    const bool policyAsBefore = policy.set == before.rollbackPolicy.set && policy.value == before.rollbackPolicy.value;
    CheckResult check = NothingLeft(name, left, start, ReadSetting());
    check.expected += ", no hand-made task, the key's access rights and the rollback policy as before the run";
    check.seen += std::string(restored ? "" : ", the restore NOT done") + (HandMadeTaskThere() ? ", the hand-made task" : "") +
                  (accessAsBefore ? "" : ", the key's access rights changed") + (policyAsBefore ? "" : ", the rollback policy changed") +
                  (written ? "" : ", the value NOT written");
    const bool asKnown = check.verdict == Verdict::Passed && restored && written && accessAsBefore && policyAsBefore;
    check.verdict = asKnown ? Verdict::Passed : Verdict::Failed;
    return walk.Add(check);
}

// Each situation in turn, or only those named: each from a known machine,
// to its end or its first failed check. Only a machine that cannot be put
// in the known state ends the walk.
void WalkSituations(Walk& walk, const std::vector<std::string>& only) {
    Report& report = walk.report;
    std::string walkEnded;
    for (const Situation& situation : Situations()) {
        if (!only.empty() && std::find(only.begin(), only.end(), situation.name) == only.end()) {
            report.NotReached(situation, "not asked for (--only)");
            continue;
        }
        if (walkEnded.empty() && CancelRequested()) {
            walkEnded = "cancelled (Ctrl+C)";
        }
        if (!walkEnded.empty()) {
            report.NotReached(situation, "the walk ended: " + walkEnded);
            continue;
        }
        report.Line(std::string("[") + situation.name + "] " + situation.what);
        const Setting start = SettingOf(*situation.startingSetting);
        if (!start.deviceKey && walk.before.driverKeysExisting == kDriverKeyCount) {
            report.NotReached(situation, "this machine has the driver's key, which the pilot never deletes");
            continue;
        }
        if (!FromKnownMachine(walk, KnownMachineCheck(situation), start)) {
            walkEnded = "the machine could not be put in the known state for \"" + std::string(situation.name) + "\"";
            report.Line("the walk ends: " + walkEnded);
            report.NotReached(situation, "its known machine could not be made");
            continue;
        }
        const bool walked = situation.walk(walk);
        const std::string failed = report.TakeFirstFailed();
        report.NotReached(situation, walked           ? "the walk did not make it: the pilot's fault"
                                     : failed.empty() ? std::string("the situation stopped")
                                                      : "after the failed check \"" + failed + "\"");
    }
}

// The steps the situations are made of. Each makes one check, or one
// part's checks, and returns false where one failed.

// An installer run, its verbose log numbered in the order of the runs.
InstallerRun RunInstaller(Walk& walk, const wchar_t* package, const std::wstring& properties, const std::wstring& what) {
    walk.taskRunsFrom = Now();
    const std::wstring log = walk.paths.report + L"\\" + std::to_wstring(++walk.installerRuns) + L"-" + what + L".log";
    const InstallerRun run = RunPackage(walk.paths.Package(package), properties, log, what);
    walk.lastRunEndedTick = ::GetTickCount64();
    walk.report.Log(run);
    return run;
}

bool Install(Walk& walk, const std::string& name, const wchar_t* package, const std::wstring& properties = L"") {
    return walk.Add(Succeeded(name, RunInstaller(walk, package, properties, L"install")));
}

bool Remove(Walk& walk, const std::string& name, const wchar_t* package, const std::wstring& properties = L"") {
    return walk.Add(Succeeded(name, RunInstaller(walk, package, std::wstring(kRemoval) + L" " + properties, L"removal")));
}

// A run made to fail: the installer's fatal error.
bool RunMadeToFail(Walk& walk, const std::string& name, const wchar_t* package, const std::wstring& properties,
                   const std::wstring& what) {
    const InstallerRun run = RunInstaller(walk, package, properties, what);
    return walk.Add(walk.host.underWine ? FailedUnderWine(name, run) : Refused(name, run));
}

// A refused run's reason, in the installer's own message; under Wine not
// shown (its installer passes no message).
bool ReasonSaid(Walk& walk, const std::string& name, const InstallerRun& run, const std::wstring& message) {
    return walk.host.underWine ? walk.NotShownUnderWine(name) : walk.Add(Said(name, run, message));
}

// The value changed by hand, as a person might: written, and read back.
bool ChangeByHand(const Setting& setting) {
    return WriteSetting(setting) && Describe(ReadSetting()) == Describe(setting);
}

// Waits until the task has run since the last install and ended, at most
// LIMIT_MS, saying what for.
TaskReading WaitForRun(const Walk& walk, DWORD limitMs, const char* what, const wchar_t* taskName = kTaskName) {
    std::printf("  waiting for %s; at most %lu s)\n", what, static_cast<unsigned long>(limitMs / 1000));
    std::fflush(stdout);
    TaskReading task;
    for (DWORD waited = 0; waited < limitMs && !CancelRequested(); waited += kPollMs) {
        task = ReadRegisteredTask(taskName);
        if (task.found && task.lastRunTime >= walk.taskRunsFrom && !task.running) {
            break;
        }
        ::Sleep(kPollMs);
    }
    return task;
}

// The task's run after a registration: the scheduler's, read back, or
// under Wine the command of the definition file, started as the service
// would. It must leave the value EXPECTED (Tolvane's 0 unless told).
bool RegistrationRun(Walk& walk, const std::string& name, const wchar_t* taskName = kTaskName, const std::wstring& definitionFile = L"",
                     const Setting& expected = DwordSetting(0)) {
    if (walk.host.underWine) {
        const std::wstring file = definitionFile.empty() ? InstalledFolder() + L"\\" + kDefinitionFile : definitionFile;
        const TaskReading definition = ReadDefinitionFile(file);
        if (definition.command.empty()) {
            return walk.Add(
                RunLeft(name, ERROR_FILE_NOT_FOUND, "no command in the definition: " + Narrow(definition.error), expected, ReadSetting()));
        }
        std::string how;
        const DWORD code = StartAsTheService(definition.command, how);
        return walk.Add(RunLeft(name, code, how, expected, ReadSetting()));
    }
    const TaskReading task =
        WaitForRun(walk, kRegistrationRunWaitMs, "the registration run (about 30 seconds after the registration", taskName);
    const bool ran = task.found && task.lastRunTime >= walk.taskRunsFrom && !task.running;
    const std::string how = (ran ? "the scheduler's last run result" : "no run seen") + std::string(", the command ") +
                            Narrow(task.command) + ", as the service expands it: " + Narrow(ExpandedAsTheService(task.command));
    return walk.Add(RunLeft(name, ran ? static_cast<DWORD>(task.lastResult) : WAIT_TIMEOUT, how, expected, ReadSetting()));
}

// The registered definition of the package's task unless told another,
// and the exe it must run; Wine keeps none.
bool DefinitionReadBack(Walk& walk, const std::string& name, const wchar_t* kind, const wchar_t* taskName = kTaskName,
                        const std::wstring& exe = InstalledExe()) {
    if (walk.host.underWine) {
        return walk.NotShownUnderWine(name);
    }
    return walk.Add(DefinitionIs(name, ReadRegisteredTask(taskName), *FindTaskKind(kind), exe, taskName));
}

// The package's task of KIND registered, its choice, and its record.
bool TaskRegistered(Walk& walk, const std::string& name, const wchar_t* kind, const std::wstring& record) {
    return walk.Add(RegisteredAs(name, ReadRegisteredTask(kTaskName), *FindTaskKind(kind), ReadChoice(), record, ReadRecord()));
}

bool ValueIs(Walk& walk, const std::string& name, const std::wstring& setting) {
    return walk.Add(SettingIs(name, SettingOf(setting), ReadSetting()));
}

bool RecordReads(Walk& walk, const std::string& name, const std::wstring& record) {
    return walk.Add(RecordIs(name, RecordOf(record), ReadRecord()));
}

bool NothingLeftBut(Walk& walk, const std::string& name, const std::wstring& setting) {
    return walk.Add(NothingLeft(name, ReadLeftovers(walk), SettingOf(setting), ReadSetting()));
}

// The setting and the record as CASE says they end, each its own check:
// SITUATION's VALUE_CHECK and RECORD_CHECK.
bool LeftAsTheCaseSays(Walk& walk, const std::string& situation, const char* valueCheck, const char* recordCheck,
                       const SettingCase& settingCase) {
    return ValueIs(walk, situation + ": " + valueCheck, settingCase.ends) &&
           RecordReads(walk, situation + ": " + recordCheck, settingCase.endRecord);
}

// The course most situations begin with: SITUATION's "installed" from
// PACKAGE, and "the registration run".
bool InstalledAndRun(Walk& walk, const std::string& situation, const wchar_t* package) {
    return Install(walk, situation + ": installed", package) && RegistrationRun(walk, situation + ": the registration run");
}

bool InstalledProductIs(Walk& walk, const std::string& name, const std::wstring& product) {
    return walk.Add(ProductInstalled(name, RelatedProducts(walk.upgradeCode), product));
}

// The installed exe is the version of the kit's PACKAGE.
bool ExeOf(Walk& walk, const std::string& name, const wchar_t* package) {
    return walk.Add(VersionIs(name, InstalledExe(), PackageProperty(walk.paths.Package(package), L"ProductVersion")));
}

bool SchedulerEvents(Walk& walk, const std::string& name, const std::vector<unsigned>& expected, const std::vector<unsigned>& refused) {
    const EventReading events = ReadTaskEvents(kTaskName, walk.eventsSince);
    if (walk.host.underWine && !events.read) {
        return walk.NotShownUnderWine(name);
    }
    return walk.Add(EventsAre(name, events, expected, refused));
}

bool InstallFolderGuarded(Walk& walk) {
    static const char kName[] = "the install folder's access rights";
    if (walk.host.underWine) {
        return walk.NotShownUnderWine(kName);
    }
    return walk.Add(FolderGuarded(kName, ReadFolderAccess(InstalledFolder())));
}

bool NoModifyOffered(Walk& walk) {
    DWORD value = 0;
    const bool read = ReadProductDword(walk.thisRelease, kNoModify, value);
    return walk.Add(EntrySays("the installed programs offer no Modify", kNoModify, read, value, 1));
}

// A Deny entry for SID on the driver's key, added.
bool SetValueDenied(Walk& walk, const std::string& name, const wchar_t* sid) {
    const bool denied = DenySetValue(kDeviceKeyPath, sid);
    return walk.Add(Judge(name, "a Deny entry for " + Narrow(sid), denied ? "added" : "not added", denied));
}

// The parts of the situations, each a run of steps that stops at its first
// failed check.

bool BadTaskRefused(Walk& walk) {
    static const std::string part = "a bad TASK";
    const InstallerRun run = RunInstaller(walk, kProductPackage, L"TASK=bogus", L"bad-task");
    if (!walk.Add(Refused(part + ": refused", run))) {
        return false;
    }
    if (!ReasonSaid(walk, part + ": the reason said", run, kTaskRefusedMessage)) {
        return false;
    }
    return TaskRegistered(walk, part + ": still the machine task", kMachineTask, RecordOf(kKeepsOne.endRecord));
}

bool TaskSwitched(Walk& walk) {
    static const std::string part = "the task switched";
    const std::wstring record = RecordOf(kKeepsOne.endRecord);
    if (!Install(walk, part + ": TASK=administrators installed", kProductPackage, std::wstring(L"TASK=") + kAdministratorsTask)) {
        return false;
    }
    if (!DefinitionReadBack(walk, part + ": the administrators task's definition read back", kAdministratorsTask)) {
        return false;
    }
    if (!TaskRegistered(walk, part + ": the administrators task registered, the record kept", kAdministratorsTask, record)) {
        return false;
    }
    if (!walk.Add(Succeeded(part + ": repaired", RunInstaller(walk, kProductPackage, kRepair, L"repair")))) {
        return false;
    }
    if (!TaskRegistered(walk, part + ": still the administrators task after the repair", kAdministratorsTask, record)) {
        return false;
    }
    if (!Install(walk, part + ": TASK=machine installed", kProductPackage, std::wstring(L"TASK=") + kMachineTask)) {
        return false;
    }
    if (!DefinitionReadBack(walk, part + ": the machine task's definition read back again", kMachineTask)) {
        return false;
    }
    if (!TaskRegistered(walk, part + ": the machine task registered again, the record kept", kMachineTask, record)) {
        return false;
    }
    if (!RegistrationRun(walk, part + ": the machine task's registration run")) {
        return false;
    }
    return BadTaskRefused(walk);
}

// After a failed maintenance run, Wine's installer no longer lists the
// product.
bool ProductStillInstalled(Walk& walk, const std::string& name) {
    if (walk.host.underWine) {
        return walk.NotShownUnderWine(name);
    }
    return InstalledProductIs(walk, name, walk.thisRelease);
}

// Wine's rollback of a removal cannot put back the removed files, nor the
// product's entry.
bool RemovalEndRolledBack(Walk& walk, const std::wstring& record) {
    static const std::string part = "a removal failing after the files' removal";
    if (walk.host.underWine) {
        return PartNotShownUnderWine(walk, {"a removal failing after the files' removal: "});
    }
    if (!RunMadeToFail(walk, part + ": refused", kFaultPackage, std::wstring(kRemoval) + L" " + kFaultProperty + kFaultAtRemovalEnd,
                       L"fails-removal-end")) {
        return false;
    }
    if (!TaskRegistered(walk, part + ": the task, the choice and the record back", kAdministratorsTask, record)) {
        return false;
    }
    if (!InstalledProductIs(walk, part + ": the product back", walk.thisRelease)) {
        return false;
    }
    return ExeOf(walk, part + ": the exe back", kProductPackage);
}

// Checked at once, before the registration run could write the value.
bool NothingPutBackByUpgrade(Walk& walk, const std::string& situation) {
    if (walk.host.underWine) {
        return PartNotShownUnderWine(walk, {"the upgrade: Tolvane's 0 kept", "the upgrade: nothing put back"});
    }
    if (!ValueIs(walk, situation + ": Tolvane's 0 kept, at once", kKeepsOne.ends)) {
        return false;
    }
    return walk.Add(LogSays(situation + ": nothing put back", walk.report.LastRun(), kPutBackLine, false));
}

bool FailedUpgradeRolledBack(Walk& walk, const std::wstring& record) {
    static const std::string part = "a failed upgrade";
    if (walk.host.underWine) {
        return PartNotShownUnderWine(walk, {"a failed upgrade: "});
    }
    if (!RunMadeToFail(walk, part + ": refused", kNextFaultPackage, std::wstring(kFaultProperty) + kFaultAtInstallEnd, L"fails-upgrade")) {
        return false;
    }
    if (!TaskRegistered(walk, part + ": the machine task, the choice and the record back", kMachineTask, record)) {
        return false;
    }
    if (!InstalledProductIs(walk, part + ": this release still installed", walk.thisRelease)) {
        return false;
    }
    return ValueIs(walk, part + ": Tolvane's 0 kept", kKeepsOne.ends);
}

bool DowngradeRefused(Walk& walk) {
    static const std::string part = "the downgrade refused";
    walk.report.Line("  [" + part + "] this release over the next");
    const InstallerRun run = RunInstaller(walk, kProductPackage, L"", L"downgrade");
    if (!walk.Add(Refused(part + ": refused", run))) {
        return false;
    }
    if (!ReasonSaid(walk, part + ": the reason said", run, kDowngradeMessage)) {
        return false;
    }
    if (!InstalledProductIs(walk, part + ": the next release still installed", walk.nextRelease)) {
        return false;
    }
    if (!Remove(walk, part + ": the next release removed", kNextPackage)) {
        return false;
    }
    return ValueIs(walk, part + ": the value back at the removal", kRestoresOne.ends);
}

// The documentation settles no single outcome of a run stuck on its box:
// the check names the one seen, after the longest documented wait.
bool StuckRunEnds(Walk& walk) {
    StuckRunReading reading;
    reading.task = WaitForRun(walk, kStuckRunWaitMs, "the run, stuck on its box, to end after its five-minute limit (about 6 minutes");
    reading.secondsAfterRegistration = static_cast<unsigned>((::GetTickCount64() - walk.lastRunEndedTick) / 1000);
    reading.timeLimitSeconds = kTimeLimitMs / 1000;
    reading.events = ReadTaskEvents(kTaskName, walk.eventsSince);
    return walk.Add(StuckRunEnded("the write refused: its run, stuck on its box, ended", reading));
}

// While a copy runs, a removal leaves its exe for the restart.
bool RemovalBesideRunningCopy(Walk& walk, const ChildProcess& copy) {
    static const std::string part = "a running copy";
    if (!walk.Add(StillRunning(part + ": started, its box open", copy.Handle()))) {
        return false;
    }
    const InstallerRun removal = RunInstaller(walk, kProductPackage, kRemovalKeepingCopies, L"removal");
    if (!walk.Add(EndedWith(part + ": removed, a restart needed", removal, ERROR_SUCCESS_REBOOT_REQUIRED))) {
        return false;
    }
    if (!walk.Add(StillRunning(part + ": still running after the removal", copy.Handle()))) {
        return false;
    }
    return walk.Add(LeftForRestart(part + ": its exe left for deletion at the restart", ReadPendingRenames(), InstalledExe()));
}

bool RunningCopy(Walk& walk) {
    static const std::string part = "a running copy";
    if (!Install(walk, part + ": installed", kProductPackage)) {
        return false;
    }
    if (!SetValueDenied(walk, part + ": Set Value denied to Administrators too", kAdministratorsSid)) {
        return false;
    }
    ChildProcess copy(InstalledExe());
    ::Sleep(kBoxShownMs);
    const bool walked = RemovalBesideRunningCopy(walk, copy);
    // The exe waits for a restart to go: it goes now, once its process has
    // ended.
    const bool ended = copy.Terminate(ERROR_CANCELLED) && ::WaitForSingleObject(copy.Handle(), kEndedWaitMs) == WAIT_OBJECT_0;
    const bool exeGone = ended && Gone(::DeleteFileW(InstalledExe().c_str()));
    const bool folderGone = exeGone && Gone(::RemoveDirectoryW(InstalledFolder().c_str()));
    const std::string seen = std::string(ended ? "ended" : "NOT ended") + ", the exe " + (exeGone ? "deleted" : "NOT deleted") +
                             ", the folder " + (folderGone ? "deleted" : "NOT deleted");
    return walked && walk.Add(Judge(part + ": ended, its exe and folder deleted", "ended, deleted", seen, ended && exeGone && folderGone));
}

// schtasks ended 0, and the scheduler holds the hand-made task.
bool RegisteredBySchtasks(Walk& walk, const std::string& name, const std::wstring& arguments) {
    std::string how;
    const DWORD code = Schtasks(arguments, how);
    const TaskReading task = ReadRegisteredTask(kHandMadeTaskName);
    return walk.Add(Judge(name, "exit code 0, the task registered",
                          "exit code " + std::to_string(code) + how + (task.found ? ", the task registered" : ", no task: " + Narrow(task.error)),
                          code == 0 && task.found));
}

// The situations, one function each, named by the table.

// Items 4 to 15: an install over a value, what it registered and left,
// the task switched both ways, and the removal.
bool OverAValue(Walk& walk) {
    static const std::string situation = "over a value";
    if (!Install(walk, situation + ": installed", kProductPackage)) {
        return false;
    }
    if (!DefinitionReadBack(walk, situation + ": the machine task's definition read back", kMachineTask)) {
        return false;
    }
    if (!TaskRegistered(walk, situation + ": the machine task registered, the setting recorded", kMachineTask,
                        RecordOf(kFirstFindsOne.endRecord))) {
        return false;
    }
    if (!RegistrationRun(walk, situation + ": the registration run")) {
        return false;
    }
    if (!SchedulerEvents(walk, "the scheduler's events: registered, run by the registration trigger, never on demand",
                         {kEventRegistered, kEventRegistrationTrigger}, {kEventOnDemand})) {
        return false;
    }
    if (!InstallFolderGuarded(walk) || !NoModifyOffered(walk) || !TaskSwitched(walk)) {
        return false;
    }
    if (!Remove(walk, situation + ": removed", kProductPackage)) {
        return false;
    }
    if (!ValueIs(walk, situation + ": the value back at the removal", kRestoresOne.ends)) {
        return false;
    }
    return NothingLeftBut(walk, situation + ": nothing left", kRestoresOne.ends);
}

// Items 16 to 20: installs and removals made to fail, each rolled back.
bool MadeToFail(Walk& walk) {
    for (const wchar_t* point : kInstallFaultPoints) {
        const std::string part = "a first install failing at " + Narrow(point);
        if (!RunMadeToFail(walk, part + ": refused", kFaultPackage, std::wstring(kFaultProperty) + point, std::wstring(L"fails-") + point)) {
            return false;
        }
        if (!NothingLeftBut(walk, part + ": rolled back", kFirstFindsOne.found)) {
            return false;
        }
    }
    const std::wstring record = RecordOf(kKeepsOne.endRecord);
    const std::wstring administrators = std::wstring(L"TASK=") + kAdministratorsTask;
    static const std::string second = "a second install failing";
    if (!Install(walk, second + ": TASK=administrators installed", kFaultPackage, administrators)) {
        return false;
    }
    if (!RunMadeToFail(walk, second + ": TASK=machine refused", kFaultPackage,
                       std::wstring(L"TASK=") + kMachineTask + L" " + kFaultProperty + kFaultAtInstallEnd, L"fails-second")) {
        return false;
    }
    if (!TaskRegistered(walk, second + ": rolled back to the administrators task", kAdministratorsTask, record)) {
        return false;
    }
    if (!Remove(walk, second + ": removed", kFaultPackage)) {
        return false;
    }
    static const std::string afterDeletion = "a removal failing after the deletions";
    if (!Install(walk, afterDeletion + ": TASK=administrators installed", kFaultPackage, administrators)) {
        return false;
    }
    if (!RunMadeToFail(walk, afterDeletion + ": refused", kFaultPackage, std::wstring(kRemoval) + L" " + kFaultProperty + kFaultAfterDeletion,
                       L"fails-after-deletion")) {
        return false;
    }
    if (!TaskRegistered(walk, afterDeletion + ": the task, the choice and the record back", kAdministratorsTask, record)) {
        return false;
    }
    if (!ProductStillInstalled(walk, afterDeletion + ": the product still installed") || !RemovalEndRolledBack(walk, record)) {
        return false;
    }
    if (!Remove(walk, "a removal: removed", kFaultPackage)) {
        return false;
    }
    return NothingLeftBut(walk, "a removal: nothing left, the value as recorded", kSettingOne);
}

// Items 21 to 23: a failed upgrade rolled back, the upgrade, and the
// downgrade over it refused.
bool Upgrade(Walk& walk) {
    static const std::string situation = "the upgrade";
    const std::wstring record = RecordOf(kKeepsOne.endRecord);
    if (!Install(walk, situation + ": this release installed", kProductPackage)) {
        return false;
    }
    if (!RegistrationRun(walk, situation + ": this release's registration run") || !FailedUpgradeRolledBack(walk, record)) {
        return false;
    }
    if (!Install(walk, situation + ": the next release installed", kNextPackage) || !NothingPutBackByUpgrade(walk, situation)) {
        return false;
    }
    if (!RegistrationRun(walk, situation + ": the next release's registration run")) {
        return false;
    }
    if (!TaskRegistered(walk, situation + ": the machine task, the choice and the record kept", kMachineTask, record)) {
        return false;
    }
    if (!InstalledProductIs(walk, situation + ": only the next release installed", walk.nextRelease)) {
        return false;
    }
    if (!ExeOf(walk, situation + ": the next release's exe installed", kNextPackage)) {
        return false;
    }
    return DowngradeRefused(walk);
}

// The system account's write refused and its run stuck on its box, then
// the restore refused at the removal.
bool WriteAndRestoreRefused(Walk& walk) {
    static const std::string situation = "the write refused";
    static const std::string restore = "the restore refused";
    if (!InstalledAndRun(walk, situation, kProductPackage)) {
        return false;
    }
    if (!SetValueDenied(walk, situation + ": Set Value denied to the system account", kLocalSystemSid)) {
        return false;
    }
    if (!Install(walk, situation + ": installed again", kProductPackage) || !StuckRunEnds(walk)) {
        return false;
    }
    if (!Remove(walk, restore + ": removed", kProductPackage)) {
        return false;
    }
    if (!ValueIs(walk, restore + ": the value left as it is", kTolvanesZero)) {
        return false;
    }
    if (!walk.Add(RecordIs(restore + ": the record kept", kSettingOne, ReadRecord()))) {
        return false;
    }
    return walk.Add(LogSays(restore + ": the log says so", walk.report.LastRun(), kRefusedRestoreLine, true));
}

// Items 24 to 26: the system account's write refused, its run stuck on
// its box, the restore refused, and a running copy at removal; the key's
// access rights put back whatever happened.
bool WriteRefused(Walk& walk) {
    if (walk.host.underWine) {
        return PartNotShownUnderWine(walk, {"the write refused: ", "the restore refused: ", "a running copy: "});
    }
    const std::wstring original = KeyAccess(kDeviceKeyPath);
    const bool walked = WriteAndRestoreRefused(walk) && RunningCopy(walk);
    const bool putBack = SetKeyAccess(kDeviceKeyPath, original);
    return walked && walk.Add(Judge("the write refused: the driver's key's access rights put back, read back so", "put back",
                                    putBack ? "put back" : "NOT put back", putBack));
}

bool OverNoValue(Walk& walk) {
    static const std::string situation = "over no value";
    if (!Install(walk, situation + ": installed", kProductPackage)) {
        return false;
    }
    if (!RecordReads(walk, situation + ": recorded as no value", kFirstFindsNoValue.endRecord)) {
        return false;
    }
    if (!RegistrationRun(walk, situation + ": the registration run") || !Remove(walk, situation + ": removed", kProductPackage)) {
        return false;
    }
    return ValueIs(walk, situation + ": the value back at the removal", kRestoresNoValue.ends);
}

// The natural state of most machines: no such driver. Tolvane creates
// nothing, and neither does the removal.
bool OverNoDriverKey(Walk& walk) {
    static const std::string situation = "over no driver key";
    if (!Install(walk, situation + ": installed", kProductPackage)) {
        return false;
    }
    if (!RecordReads(walk, situation + ": recorded as no driver key", kFirstFindsNoDriverKey.endRecord)) {
        return false;
    }
    if (!RegistrationRun(walk, situation + ": the registration run, nothing created", kTaskName, L"", SettingOf(kFirstFindsNoDriverKey.ends))) {
        return false;
    }
    if (!Remove(walk, situation + ": removed", kProductPackage)) {
        return false;
    }
    return LeftAsTheCaseSays(walk, situation, "still no driver key after the removal", "the record gone", kRestoresNoDriverKey);
}

bool ChangedByHand(Walk& walk) {
    static const std::string situation = "over a value changed by hand";
    if (!InstalledAndRun(walk, situation, kProductPackage)) {
        return false;
    }
    if (!ChangeByHand(SettingOf(kChangedByHand.found)) || !Remove(walk, situation + ": removed", kProductPackage)) {
        return false;
    }
    return LeftAsTheCaseSays(walk, situation, "the hand's value kept at the removal", "the record gone", kChangedByHand);
}

bool RemovalWhoseReadingFails(Walk& walk) {
    static const std::string situation = "a removal whose reading fails";
    if (!InstalledAndRun(walk, situation, kFaultPackage)) {
        return false;
    }
    if (!Remove(walk, situation + ": removed", kFaultPackage, std::wstring(kFaultProperty) + kFaultAtReading)) {
        return false;
    }
    return LeftAsTheCaseSays(walk, situation, "Tolvane's 0 left, nothing put back", "the record kept", kRemovalReadingFails);
}

// The reading names an entry its DLL lacks: Windows Installer's error
// 1723, and the removal goes on.
bool RemovalWhoseReadingCannotRun(Walk& walk) {
    static const std::string situation = "a removal whose reading cannot run";
    const std::string noted = situation + ": the installer's error 1723 in the log";
    if (!InstalledAndRun(walk, situation, kFaultPackage)) {
        return false;
    }
    if (!Remove(walk, situation + ": removed", kFaultPackage, std::wstring(kFaultProperty) + kFaultNoReading)) {
        return false;
    }
    const bool logSays = walk.host.underWine ? walk.NotShownUnderWine(noted)
                                             : walk.Add(LogSays(noted, walk.report.LastRun(), kNoEntryNote, true));
    return logSays && LeftAsTheCaseSays(walk, situation, "Tolvane's 0 left, nothing put back", "the record kept", kRemovalNoReading);
}

// The hand-made task, as the guide makes it: its own folder and name,
// registered from its definition with schtasks, run, deleted. Its folder
// is where the 64-bit service finds it, whatever the pilot's bitness.
bool HandMadeTaskRegisteredAndRun(Walk& walk) {
    static const std::string situation = "the hand-made task";
    const std::wstring definition = walk.paths.Package(kHandMadeDefinition);
    const bool made = MakeHandMadeFolder(walk.paths.Package(kProductExe));
    walk.taskRunsFrom = Now();
    if (!walk.Add(Judge(situation + ": its folder made, the exe copied", "made: " + Narrow(HandMadeExe()),
                        (made ? "made: " : "NOT made: ") + Narrow(HandMadeExe()), made))) {
        return false;
    }
    if (!RegisteredBySchtasks(walk, situation + ": registered",
                              L"/Create /TN \"" + std::wstring(kHandMadeTaskName) + L"\" /XML \"" + definition + L"\"")) {
        return false;
    }
    if (!DefinitionReadBack(walk, situation + ": its definition read back", kMachineTask, kHandMadeTaskName, HandMadeExe())) {
        return false;
    }
    return RegistrationRun(walk, situation + ": its registration run", kHandMadeTaskName, definition);
}

bool HandMadeTask(Walk& walk) {
    const bool walked = HandMadeTaskRegisteredAndRun(walk);
    const bool removed = RemoveHandMadeTask();
    return walked && walk.Add(Judge("the hand-made task: deleted, with its folder", "no task, no folder",
                                    removed ? "no task, no folder" : "left", removed));
}

// The machine policy that disables rollback: the package refuses to
// install without its way back, and leaves nothing.
bool InstallRefusedWithoutRollback(Walk& walk) {
    static const std::string situation = "the rollback policy";
    if (walk.host.underWine) {
        return PartNotShownUnderWine(walk, {"the rollback policy: an install "});
    }
    if (!walk.Add(Refused(situation + ": an install refused", RunInstaller(walk, kProductPackage, L"", L"rollback-disabled")))) {
        return false;
    }
    return NothingLeftBut(walk, situation + ": an install refused, nothing left", kSettingOne);
}

bool RollbackPolicyRefused(Walk& walk) {
    static const std::string situation = "the rollback policy";
    RollbackPolicy disabled;
    disabled.set = true;
    disabled.value = 1;
    const bool set = WriteRollbackPolicy(disabled);
    const bool walked = walk.Add(Judge(situation + ": DisableRollback set to 1", "set, read back so", set ? "set, read back so" : "NOT set", set)) &&
                        InstallRefusedWithoutRollback(walk);
    const RollbackPolicy& before = walk.before.rollbackPolicy;
    const bool putBack = WriteRollbackPolicy(before);
    return walk.Add(Judge(situation + ": the policy put back as it was", before.set ? "DisableRollback " + std::to_string(before.value) : "not set",
                          putBack ? "as it was" : "NOT as it was", putBack)) &&
           walked;
}

// The table of checks: each situation in the order of the walk, and each
// check it makes. --list-checks prints it; every run reports every row.
const std::vector<Situation>& Situations() {
    static const std::vector<Situation> situations = {
        {"over a value", "installed, read back, run, the task switched both ways, removed", &kFirstFindsOne.found, &OverAValue,
         {{"over a value: installed"},
          {"over a value: the machine task's definition read back", kNoTaskKept},
          {"over a value: the machine task registered, the setting recorded"},
          {"over a value: the registration run"},
          {"the scheduler's events: registered, run by the registration trigger, never on demand", kNoEventLog},
          {"the install folder's access rights", kOwnerOnlyFolder},
          {"the installed programs offer no Modify"},
          {"the task switched: TASK=administrators installed"},
          {"the task switched: the administrators task's definition read back", kNoTaskKept},
          {"the task switched: the administrators task registered, the record kept"},
          {"the task switched: repaired"},
          {"the task switched: still the administrators task after the repair"},
          {"the task switched: TASK=machine installed"},
          {"the task switched: the machine task's definition read back again", kNoTaskKept},
          {"the task switched: the machine task registered again, the record kept"},
          {"the task switched: the machine task's registration run"},
          {"a bad TASK: refused"},
          {"a bad TASK: the reason said", kNoLaunchMessage},
          {"a bad TASK: still the machine task"},
          {"over a value: removed"},
          {"over a value: the value back at the removal"},
          {"over a value: nothing left"}}},
        {"made to fail", "installs and removals that fail at each point, rolled back", &kFirstFindsOne.found, &MadeToFail,
         {{"a first install failing at install-end: refused"},
          {"a first install failing at install-end: rolled back"},
          {"a first install failing at record: refused"},
          {"a first install failing at record: rolled back"},
          {"a first install failing at choice: refused"},
          {"a first install failing at choice: rolled back"},
          {"a first install failing at register: refused"},
          {"a first install failing at register: rolled back"},
          {"a second install failing: TASK=administrators installed"},
          {"a second install failing: TASK=machine refused"},
          {"a second install failing: rolled back to the administrators task"},
          {"a second install failing: removed"},
          {"a removal failing after the deletions: TASK=administrators installed"},
          {"a removal failing after the deletions: refused"},
          {"a removal failing after the deletions: the task, the choice and the record back"},
          {"a removal failing after the deletions: the product still installed", kForgetsProduct},
          {"a removal failing after the files' removal: refused", kNoRemovalRollback},
          {"a removal failing after the files' removal: the task, the choice and the record back", kNoRemovalRollback},
          {"a removal failing after the files' removal: the product back", kNoRemovalRollback},
          {"a removal failing after the files' removal: the exe back", kNoRemovalRollback},
          {"a removal: removed"},
          {"a removal: nothing left, the value as recorded"}}},
        {"the upgrade", "this release installed and run, a failed upgrade, the next release over it, the downgrade refused",
         &kFirstFindsOne.found, &Upgrade,
         {{"the upgrade: this release installed"},
          {"the upgrade: this release's registration run"},
          {"a failed upgrade: refused", kNoUpgradeRollback},
          {"a failed upgrade: the machine task, the choice and the record back", kNoUpgradeRollback},
          {"a failed upgrade: this release still installed", kNoUpgradeRollback},
          {"a failed upgrade: Tolvane's 0 kept", kNoUpgradeRollback},
          {"the upgrade: the next release installed"},
          {"the upgrade: Tolvane's 0 kept, at once", kOwnRemoval},
          {"the upgrade: nothing put back", kOwnRemoval},
          {"the upgrade: the next release's registration run"},
          {"the upgrade: the machine task, the choice and the record kept"},
          {"the upgrade: only the next release installed"},
          {"the upgrade: the next release's exe installed"},
          {"the downgrade refused: refused"},
          {"the downgrade refused: the reason said", kNoLaunchMessage},
          {"the downgrade refused: the next release still installed"},
          {"the downgrade refused: the next release removed"},
          {"the downgrade refused: the value back at the removal"}}},
        {"the write refused", "to the system account: its run stuck on its box, the restore refused, a copy running",
         &kFirstFindsOne.found, &WriteRefused,
         {{"the write refused: installed", kNoSystemAccount},
          {"the write refused: the registration run", kNoSystemAccount},
          {"the write refused: Set Value denied to the system account", kNoSystemAccount},
          {"the write refused: installed again", kNoSystemAccount},
          {"the write refused: its run, stuck on its box, ended", kNoSystemAccount},
          {"the restore refused: removed", kNoSystemAccount},
          {"the restore refused: the value left as it is", kNoSystemAccount},
          {"the restore refused: the record kept", kNoSystemAccount},
          {"the restore refused: the log says so", kNoSystemAccount},
          {"a running copy: installed", kNoSystemAccount},
          {"a running copy: Set Value denied to Administrators too", kNoSystemAccount},
          {"a running copy: started, its box open", kNoSystemAccount},
          {"a running copy: removed, a restart needed", kNoSystemAccount},
          {"a running copy: still running after the removal", kNoSystemAccount},
          {"a running copy: its exe left for deletion at the restart", kNoSystemAccount},
          {"a running copy: ended, its exe and folder deleted", kNoSystemAccount},
          {"the write refused: the driver's key's access rights put back, read back so", kNoSystemAccount}}},
        {"over no value", "installed, run, removed", &kFirstFindsNoValue.found, &OverNoValue,
         {{"over no value: installed"},
          {"over no value: recorded as no value"},
          {"over no value: the registration run"},
          {"over no value: removed"},
          {"over no value: the value back at the removal"}}},
        {"over no driver key", "installed, run, removed, the driver's keys not there", &kFirstFindsNoDriverKey.found,
         &OverNoDriverKey,
         {{"over no driver key: installed"},
          {"over no driver key: recorded as no driver key"},
          {"over no driver key: the registration run, nothing created"},
          {"over no driver key: removed"},
          {"over no driver key: still no driver key after the removal"},
          {"over no driver key: the record gone"}}},
        {"over a value changed by hand", "installed, run, changed, removed", &kFirstFindsOne.found, &ChangedByHand,
         {{"over a value changed by hand: installed"},
          {"over a value changed by hand: the registration run"},
          {"over a value changed by hand: removed"},
          {"over a value changed by hand: the hand's value kept at the removal"},
          {"over a value changed by hand: the record gone"}}},
        {"a removal whose reading fails", "the fault package installed, run, removed with its reading made to fail", &kFirstFindsOne.found,
         &RemovalWhoseReadingFails,
         {{"a removal whose reading fails: installed"},
          {"a removal whose reading fails: the registration run"},
          {"a removal whose reading fails: removed"},
          {"a removal whose reading fails: Tolvane's 0 left, nothing put back"},
          {"a removal whose reading fails: the record kept"}}},
        {"a removal whose reading cannot run", "the fault package installed, run, removed with a reading its DLL lacks",
         &kFirstFindsOne.found, &RemovalWhoseReadingCannotRun,
         {{"a removal whose reading cannot run: installed"},
          {"a removal whose reading cannot run: the registration run"},
          {"a removal whose reading cannot run: removed"},
          {"a removal whose reading cannot run: the installer's error 1723 in the log", kNo1723},
          {"a removal whose reading cannot run: Tolvane's 0 left, nothing put back"},
          {"a removal whose reading cannot run: the record kept"}}},
        {"the hand-made task", "a folder and a name of its own, registered from its definition, run, deleted", &kFirstFindsOne.found,
         &HandMadeTask,
         {{"the hand-made task: its folder made, the exe copied"},
          {"the hand-made task: registered"},
          {"the hand-made task: its definition read back", kNoTaskKept},
          {"the hand-made task: its registration run"},
          {"the hand-made task: deleted, with its folder"}}},
        {"the rollback policy", "DisableRollback set: an install refused, nothing left, the policy put back", &kFirstFindsOne.found,
         &RollbackPolicyRefused,
         {{"the rollback policy: DisableRollback set to 1"},
          {"the rollback policy: an install refused", kNoRollbackPolicy},
          {"the rollback policy: an install refused, nothing left", kNoRollbackPolicy},
          {"the rollback policy: the policy put back as it was"}}},
    };
    return situations;
}

// Says why it does not start, on the console and in the report folder, so
// that a hosted run's artifact says it too.
bool Refuse(const Paths& paths, const std::string& why) {
    std::fprintf(stderr, "pilot: not started: %s\n", why.c_str());
    ::CreateDirectoryW(paths.report.c_str(), nullptr);
    WriteWholeFile(paths.report + L"\\" + kRefusalFileName, "pilot: not started: " + why + "\r\n");
    return false;
}

// What must hold before anything changes; says what does not.
bool Ready(const Paths& paths, const std::wstring& upgradeCode) {
    if (!Elevated()) {
        return Refuse(paths, "run it from an elevated prompt (Run as administrator)");
    }
    SYSTEM_POWER_STATUS power = {};
    if (::GetSystemPowerStatus(&power) && power.Reserved1 == kBatterySaverOn) {
        return Refuse(paths, "battery saver is on, and it delays the machine task's triggers: turn it off, on mains power");
    }
    const std::vector<std::wstring> files = KitFiles(paths);
    if (files.empty()) {
        return Refuse(paths, "the kit's list of its files " + Narrow(paths.Package(kFileList)) + " cannot be read");
    }
    for (const std::wstring& file : files) {
        if (::GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES) {
            return Refuse(paths, "the kit's file " + Narrow(file) + " is missing");
        }
    }
    if (upgradeCode.empty()) {
        return Refuse(paths, "the package " + Narrow(paths.Package(kProductPackage)) + " cannot be read");
    }
    if (!RelatedProducts(upgradeCode).empty() || ChoiceKeyExists()) {
        return Refuse(paths, "Tolvane is installed, or its key is left from an earlier install: remove it first");
    }
    if (HandMadeTaskThere()) {
        return Refuse(paths, "the hand-made task \"" + Narrow(kHandMadeTaskName) + "\" or its folder is there: delete them first");
    }
    if (::GetFileAttributesW(paths.State().c_str()) != INVALID_FILE_ATTRIBUTES) {
        return Refuse(paths, "an earlier run left " + Narrow(paths.State()) + ": run the pilot with --restore first");
    }
    return true;
}

int RestoreFromFile(const Paths& paths, const std::wstring& upgradeCode) {
    MachineState state;
    if (!ReadStateFile(paths.State(), state)) {
        std::fprintf(stderr, "pilot: no state file to restore from: %s\n", Narrow(paths.State()).c_str());
        return kExitRefused;
    }
    if (!PutBack(state, upgradeCode, RestoreScope::Whole)) {
        std::printf("the machine is not all put back: the state file stays, run --restore again\n");
        return kExitNotPutBack;
    }
    if (!::DeleteFileW(paths.State().c_str())) {
        std::printf("the machine is put back, but the state file %s could not be deleted\n", Narrow(paths.State()).c_str());
        return kExitNotPutBack;
    }
    std::printf("the machine is put back\n");
    return kExitPassed;
}

// The table, one row a line: its name, a tab, and why Wine cannot show it
// (empty where Wine shows it).
int ListChecks() {
    for (const CheckRow& row : AllChecks()) {
        std::printf("%s\t%s\n", row.name.c_str(), row.whyWineCannotShow != nullptr ? row.whyWineCannotShow : "");
    }
    return kExitPassed;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    // An elevated exe run from a copied folder: DLLs from System32 only.
    const SetDefaultDllDirectoriesFunction setDefaultDllDirectories = FindSetDefaultDllDirectories();
    if (setDefaultDllDirectories == nullptr || !setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        std::fprintf(stderr, "pilot: not started: this Windows cannot limit where DLLs are found\n");
        return kExitRefused;
    }
    const Host host = FindHost();
    Paths paths{ExeFolder(), ExeFolder() + L"\\" + kReportFolderName};
    bool testMachine = false, restore = false;
    std::vector<std::string> only;
    for (int index = 1; index < argc; ++index) {
        const std::wstring argument = argv[index];
        if (argument == kTestMachineFlag) {
            testMachine = true;
        } else if (argument == kRestoreFlag) {
            restore = true;
        } else if (argument == kListChecksFlag && argc == 2) {
            return ListChecks();
        } else if (argument == kPackagesOption && index + 1 < argc) {
            paths.packages = ToWindowsPath(argv[++index]);
        } else if (argument == kReportOption && index + 1 < argc) {
            paths.report = ToWindowsPath(argv[++index]);
        } else if (argument == kOnlyOption && index + 1 < argc) {
            only.push_back(Narrow(argv[++index]));
        } else {
            std::fprintf(stderr, "usage: pilot.exe --test-machine [--packages DIR] [--report DIR] [--only SITUATION]... | --restore [--report DIR]"
                                 " | --list-checks\n");
            return kExitRefused;
        }
    }
    const std::wstring upgradeCode = PackageProperty(paths.Package(kProductPackage), L"UpgradeCode");
    if (restore) {
        return Elevated() ? RestoreFromFile(paths, upgradeCode) : (Refuse(paths, "run it from an elevated prompt"), kExitRefused);
    }
    if (!testMachine) {
        Refuse(paths, "it changes the machine: run it on a test machine only, with --test-machine");
        return kExitRefused;
    }
    for (const std::string& name : only) {
        if (std::none_of(Situations().begin(), Situations().end(), [&](const Situation& situation) { return name == situation.name; })) {
            Refuse(paths, "no situation is named \"" + name + "\" (--list-checks names them before the colon)");
            return kExitRefused;
        }
    }
    ::CreateDirectoryW(paths.report.c_str(), nullptr);
    if (!Ready(paths, upgradeCode)) {
        return kExitRefused;
    }
    const MachineState before = ReadMachineState();
    const std::vector<std::wstring> pendingBefore = ReadPendingRenames();
    if (!WriteStateFile(paths.State(), before)) {
        Refuse(paths, "cannot write the state file " + Narrow(paths.State()));
        return kExitRefused;
    }
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);

    Report report(paths, host.underWine);
    if (!report.Opened()) {
        std::fprintf(stderr, "pilot: the report file cannot be written: the run goes on, its report on the console only\n");
    }
    report.Line("Tolvane pilot report");
    report.Line(WindowsLine());
    report.Line(host.underWine ? "under Wine " + host.wineVersion + ": the pilot starts the task's command itself" : "on Windows");
    report.Line("packages: " + Narrow(paths.packages));
    MachineFacts(report, paths, before, pendingBefore);
    // Its history kept for the run, whatever it was: put back at the end.
    if (before.schedulerHistory == 0) {
        report.Line(std::string("the scheduler's history switched on for the run: ") + (EnableSchedulerHistory(true) ? "yes" : "NO"));
    }
    Walk walk(paths, report, host, upgradeCode, before);
    WalkSituations(walk, only);
    const bool putBack = PutBack(before, upgradeCode, RestoreScope::Whole) && ::DeleteFileW(paths.State().c_str());
    return report.Finish(putBack, AddedSince(pendingBefore, ReadPendingRenames()));
}
