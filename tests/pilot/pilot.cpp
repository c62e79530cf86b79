// The pilot: on a Windows test machine, installs, runs and removes the
// package in each situation the person's list walks, reads what each left
// through Windows' own interfaces, and reports every check. It puts the
// machine back whatever happens. Under Wine it stands in for the
// scheduler's run and says which checks Wine cannot show.
//   pilot.exe --test-machine [--packages DIR] [--report DIR]
//   pilot.exe --restore [--report DIR]
#include <windows.h>
#include <msi.h>
#include <oleauto.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "framework/dll_directories.h"
#include "tests/common/product_facts.h"
#include "tests/common/text.h"
#include "tests/pilot/checks.h"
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
constexpr wchar_t kPackagesOption[] = L"--packages";
constexpr wchar_t kReportOption[] = L"--report";
constexpr wchar_t kReportFolderName[] = L"pilot-report";
constexpr wchar_t kStateFileName[] = L"state.txt";
constexpr wchar_t kReportFileName[] = L"report.txt";
constexpr wchar_t kProductPackage[] = L"Tolvane.msi";
constexpr wchar_t kNextPackage[] = L"Tolvane-next.msi";
constexpr wchar_t kFaultPackage[] = L"Tolvane-fails.msi";
constexpr wchar_t kDefinitionFile[] = L"machine-task.xml";
constexpr wchar_t kRemoval[] = L"REMOVE=ALL";
constexpr wchar_t kFailingReading[] = L"TOLVANE_TEST_FAIL=reading";
constexpr DWORD kSettingBefore = 1;
constexpr DWORD kSettingByHand = 2;
// The registration run starts about 30 seconds after the registration;
// a normal run takes two seconds.
constexpr DWORD kRegistrationRunWaitMs = 120 * 1000;
constexpr DWORD kPollMs = 1000;
constexpr DWORD kStandInWaitMs = 60 * 1000;
constexpr wchar_t kWindowsVersionKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
// SYSTEM_POWER_STATUS.SystemStatusFlag (older headers name it Reserved1).
constexpr BYTE kBatterySaverOn = 1;
constexpr wchar_t kNotShownReason[] = L"Wine keeps no trigger, principal or command of a registered task";
constexpr wchar_t kNoLaunchMessageReason[] =
    L"Wine's installer fails a launch condition without passing its message to the external UI handler";

bool g_underWine = false;
std::string g_wineVersion;

struct Paths {
    std::wstring packages;
    std::wstring report;
    std::wstring State() const { return report + L"\\" + kStateFileName; }
    std::wstring Package(const wchar_t* name) const { return packages + L"\\" + name; }
};

std::wstring ExeFolder() {
    wchar_t path[MAX_PATH] = L"";
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder = path;
    return folder.substr(0, folder.find_last_of(L'\\'));
}

// Wine says so through its own export of ntdll.
void FindWine() {
    using WineVersion = const char*(CDECL*)();
    const FARPROC found = ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version");
    g_underWine = found != nullptr;
    if (g_underWine) {
        g_wineVersion = reinterpret_cast<WineVersion>(reinterpret_cast<void (*)()>(found))();
    }
}

bool Elevated() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    const BOOL read = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    ::CloseHandle(token);
    return read && elevation.TokenIsElevated != 0;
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

BOOL WINAPI OnConsoleControl(DWORD) {
    std::printf("cancelling: the running step stops, and the machine is put back\n");
    std::fflush(stdout);
    RequestCancel();
    return TRUE;
}

// A value of Windows' own version key, in the 64-bit view.
bool VersionValue(const wchar_t* name, DWORD flags, void* data, DWORD size) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWindowsVersionKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
        return false;
    }
    const bool read = ::RegGetValueW(key, nullptr, name, flags, nullptr, data, &size) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return read;
}

std::string RegistryText(const wchar_t* name) {
    wchar_t text[MAX_PATH] = L"";
    return VersionValue(name, RRF_RT_REG_SZ, text, sizeof text) ? Narrow(text) : "?";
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
    VersionValue(L"UBR", RRF_RT_REG_DWORD, &revision, sizeof revision);
    return "Windows " + std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) + ", build " +
           std::to_string(version.dwBuildNumber) + "." + std::to_string(revision) + ", edition " + RegistryText(L"EditionID") +
           ", display language " + DisplayLanguage() + ", " + (Is64BitWindows() ? "64-bit" : "32-bit") + " Windows, the pilot " +
           (sizeof(void*) == 8 ? "64-bit" : "32-bit");
}

// The report: printed as it goes, and written to the report folder.
class Report {
public:
    explicit Report(const Paths& paths) : m_paths(paths) {}

    void Line(const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
        m_text += line + "\r\n";
    }

    // Records a check; false where it failed, or where Ctrl+C stops the run.
    bool Add(const CheckResult& check) {
        m_checks.push_back(check);
        std::string line = "check \"" + check.name + "\": expected " + check.expected + "; seen " + check.seen + "; " +
                           VerdictText(check.verdict);
        if (!check.reason.empty()) {
            line += " (" + check.reason + ")";
        }
        Line(line);
        return check.verdict != Verdict::Failed && !CancelRequested();
    }

    // Only the checks the data list names may go unshown, and only under Wine.
    bool NotShownUnderWine(const std::string& name, const std::string& reason) {
        const bool listed = std::any_of(std::begin(kPilotNotShownUnderWine), std::end(kPilotNotShownUnderWine),
                                        [&](const wchar_t* entry) { return Narrow(entry) == name; });
        CheckResult check;
        check.name = name;
        check.expected = "shown";
        check.seen = "not shown";
        check.verdict = listed ? Verdict::NotShownUnderWine : Verdict::Failed;
        check.reason = listed ? reason : "not among the checks Wine cannot show";
        return Add(check);
    }

    void Log(const InstallerRun& run) { m_logs.push_back(run.log); }

    int Finish(bool putBack) {
        for (const std::wstring& log : m_logs) {
            Line("log: " + Narrow(log));
        }
        const auto failed = std::count_if(m_checks.begin(), m_checks.end(), [](const CheckResult& check) { return check.verdict == Verdict::Failed; });
        const auto unshown = std::count_if(m_checks.begin(), m_checks.end(),
                                           [](const CheckResult& check) { return check.verdict == Verdict::NotShownUnderWine; });
        const bool passed = failed == 0 && !CancelRequested() && putBack;
        Line("machine put back: " + std::string(putBack ? "yes" : "NO: see the lines above, and run --restore"));
        Line("overall: " + std::string(passed ? "passed" : "FAILED") + " (" + std::to_string(m_checks.size()) + " checks, " +
             std::to_string(failed) + " failed, " + std::to_string(unshown) + " not shown under Wine" +
             (CancelRequested() ? ", cancelled" : "") + ")");
        const std::wstring file = m_paths.report + L"\\" + kReportFileName;
        WriteWholeFile(file, m_text);
        std::printf("report: %s\n", Narrow(file).c_str());
        return passed ? kExitPassed : (putBack ? kExitCheckFailed : kExitNotPutBack);
    }

private:
    const Paths& m_paths;
    std::string m_text;
    std::vector<CheckResult> m_checks;
    std::vector<std::wstring> m_logs;
};

// Runs a command line as the scheduler would, its variables expanded, and
// waits for it, at most TIMEOUT_MS. Its exit code, or why it did not start.
DWORD RunCommand(const std::wstring& command, DWORD timeoutMs, std::string& how) {
    std::wstring commandLine = Expanded(command);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        const DWORD error = ::GetLastError();
        how = "not started: error " + std::to_string(error);
        return error;
    }
    DWORD code = WAIT_TIMEOUT;
    if (::WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        ::GetExitCodeProcess(process.hProcess, &code);
    } else {
        how += ", ended at the pilot's time limit";
        ::TerminateProcess(process.hProcess, code);
    }
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return code;
}

double Now() {
    SYSTEMTIME now;
    ::GetLocalTime(&now);
    double date = 0;
    ::SystemTimeToVariantTime(&now, &date);
    return date;
}

class Pilot {
public:
    Pilot(const Paths& paths, Report& report) : m_paths(paths), m_report(report) {}

    // The situations, in the order of the person's list; false at the first
    // failed check.
    bool Walk() {
        return OverSetting("over a value", DwordSetting(kSettingBefore), true) && OverSetting("over no value", NoValue(), false) &&
               ChangedByHand() && RemovalWhoseReadingFails() && DowngradeRefused();
    }

private:
    bool Install(const std::string& name, const wchar_t* package, const std::wstring& properties, const std::wstring& what) {
        m_installedAt = Now();
        const InstallerRun run = RunPackage(m_paths.Package(package), properties, m_paths.report, what);
        m_report.Log(run);
        return m_report.Add(Succeeded(name, run));
    }

    // The task's run after a registration: the scheduler's, read back, or
    // under Wine the command of the installed definition, started here.
    bool RegistrationRun(const std::string& name) {
        if (g_underWine) {
            const std::wstring folder = InstalledExe().substr(0, InstalledExe().find_last_of(L'\\'));
            const TaskReading definition = ReadDefinitionFile(folder + L"\\" + kDefinitionFile);
            if (definition.command.empty()) {
                return m_report.Add(RunEnded(name, ERROR_FILE_NOT_FOUND, "no command in the definition: " + Narrow(definition.error), ReadSetting()));
            }
            std::string how = "its definition's command, started by the pilot: Wine runs no task";
            const DWORD code = RunCommand(definition.command, kStandInWaitMs, how);
            return m_report.Add(RunEnded(name, code, how, ReadSetting()));
        }
        std::printf("  waiting for the registration run (about 30 seconds after the registration; at most %lu s)\n",
                    static_cast<unsigned long>(kRegistrationRunWaitMs / 1000));
        std::fflush(stdout);
        TaskReading task;
        for (DWORD waited = 0; waited < kRegistrationRunWaitMs && !CancelRequested(); waited += kPollMs) {
            task = ReadRegisteredTask(kTaskName);
            if (task.found && task.lastRunTime >= m_installedAt && !task.running) {
                break;
            }
            ::Sleep(kPollMs);
        }
        const bool ran = task.found && task.lastRunTime >= m_installedAt && !task.running;
        return m_report.Add(RunEnded(name, ran ? static_cast<DWORD>(task.lastResult) : WAIT_TIMEOUT,
                                     ran ? "the scheduler's last run result" : "no run seen", ReadSetting()));
    }

    bool DefinitionReadBack() {
        static const char kName[] = "the task's definition read back";
        if (g_underWine) {
            return m_report.NotShownUnderWine(kName, Narrow(kNotShownReason));
        }
        return m_report.Add(DefinitionIs(kName, ReadRegisteredTask(kTaskName), InstalledExe()));
    }

    bool Remove(const std::string& name, const wchar_t* package, const std::wstring& properties = L"") {
        const InstallerRun run = RunPackage(m_paths.Package(package), std::wstring(kRemoval) + L" " + properties, m_paths.report, L"removal");
        m_report.Log(run);
        return m_report.Add(Succeeded(name, run));
    }

    bool Start(const Setting& setting) { return WriteSetting(setting) && Describe(ReadSetting()) == Describe(setting); }

    bool OverSetting(const std::string& situation, const Setting& before, bool readDefinition) {
        m_report.Line("[" + situation + "] installed, run, removed");
        return Start(before) && Install(situation + ": installed", kProductPackage, L"", L"install") &&
               (!readDefinition || DefinitionReadBack()) && RegistrationRun(situation + ": the registration run") &&
               Remove(situation + ": removed", kProductPackage) &&
               m_report.Add(SettingIs(situation + ": the value back at the removal", before, ReadSetting()));
    }

    bool ChangedByHand() {
        static const std::string situation = "over a value changed by hand";
        m_report.Line("[" + situation + "] installed, run, changed, removed");
        return Start(DwordSetting(kSettingBefore)) && Install(situation + ": installed", kProductPackage, L"", L"install") &&
               RegistrationRun(situation + ": the registration run") && Start(DwordSetting(kSettingByHand)) &&
               Remove(situation + ": removed", kProductPackage) &&
               m_report.Add(SettingIs(situation + ": the hand's value kept at the removal", DwordSetting(kSettingByHand), ReadSetting()));
    }

    bool RemovalWhoseReadingFails() {
        static const std::string situation = "a removal whose reading fails";
        m_report.Line("[" + situation + "] the fault package installed, run, removed with its reading made to fail");
        const std::wstring recorded = std::wstring(kRecordValuePrefix) + L"4:01000000";
        return Start(DwordSetting(kSettingBefore)) && Install(situation + ": installed", kFaultPackage, L"", L"install") &&
               RegistrationRun(situation + ": the registration run") &&
               Remove(situation + ": removed", kFaultPackage, kFailingReading) &&
               m_report.Add(SettingIs(situation + ": Tolvane's 0 left, nothing put back", DwordSetting(0), ReadSetting())) &&
               m_report.Add(RecordIs(situation + ": the record kept", recorded, ReadRecord()));
    }

    bool DowngradeRefused() {
        static const std::string situation = "the downgrade refused";
        m_report.Line("[" + situation + "] the next release installed, then this release over it");
        const std::wstring next = PackageProperty(m_paths.Package(kNextPackage), L"ProductCode");
        if (!Install(situation + ": the next release installed", kNextPackage, L"", L"install-next")) {
            return false;
        }
        const InstallerRun run = RunPackage(m_paths.Package(kProductPackage), L"", m_paths.report, L"downgrade");
        m_report.Log(run);
        const std::string reason = situation + ": the reason said";
        return m_report.Add(Refused(situation + ": refused", run)) &&
               (g_underWine ? m_report.NotShownUnderWine(reason, Narrow(kNoLaunchMessageReason))
                            : m_report.Add(Said(reason, run, kDowngradeMessage))) &&
               m_report.Add(ProductInstalled(situation + ": the next release still installed", RelatedProducts(m_upgradeCode), next)) &&
               Remove(situation + ": the next release removed", kNextPackage);
    }

public:
    std::wstring m_upgradeCode;

private:
    const Paths& m_paths;
    Report& m_report;
    double m_installedAt = 0;
};

bool Refuse(const std::string& why) {
    std::fprintf(stderr, "pilot: not started: %s\n", why.c_str());
    return false;
}

// What must hold before anything changes; says what does not.
bool Ready(const Paths& paths, const std::wstring& upgradeCode) {
    if (!Elevated()) {
        return Refuse("run it from an elevated prompt (Run as administrator)");
    }
    SYSTEM_POWER_STATUS power = {};
    if (::GetSystemPowerStatus(&power) && power.Reserved1 == kBatterySaverOn) {
        return Refuse("battery saver is on, and it delays the machine task's triggers: turn it off, on mains power");
    }
    for (const wchar_t* package : {kProductPackage, kNextPackage, kFaultPackage}) {
        if (::GetFileAttributesW(paths.Package(package).c_str()) == INVALID_FILE_ATTRIBUTES) {
            return Refuse("the package " + Narrow(paths.Package(package)) + " is missing");
        }
    }
    if (upgradeCode.empty()) {
        return Refuse("the package " + Narrow(paths.Package(kProductPackage)) + " cannot be read");
    }
    if (!RelatedProducts(upgradeCode).empty() || ChoiceKeyExists()) {
        return Refuse("Tolvane is installed, or its key is left from an earlier install: remove it first");
    }
    if (::GetFileAttributesW(paths.State().c_str()) != INVALID_FILE_ATTRIBUTES) {
        return Refuse("an earlier run left " + Narrow(paths.State()) + ": run the pilot with --restore first");
    }
    return true;
}

int RestoreFromFile(const Paths& paths, const std::wstring& upgradeCode) {
    MachineState state;
    if (!ReadStateFile(paths.State(), state)) {
        std::fprintf(stderr, "pilot: no state file to restore from: %s\n", Narrow(paths.State()).c_str());
        return kExitRefused;
    }
    if (!Restore(state, upgradeCode)) {
        std::printf("the machine is not all put back: the state file stays, run --restore again\n");
        return kExitNotPutBack;
    }
    ::DeleteFileW(paths.State().c_str());
    std::printf("the machine is put back\n");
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
    FindWine();
    Paths paths{ExeFolder(), ExeFolder() + L"\\" + kReportFolderName};
    bool testMachine = false, restore = false;
    for (int index = 1; index < argc; ++index) {
        const std::wstring argument = argv[index];
        if (argument == kTestMachineFlag) {
            testMachine = true;
        } else if (argument == kRestoreFlag) {
            restore = true;
        } else if (argument == kPackagesOption && index + 1 < argc) {
            paths.packages = ToWindowsPath(argv[++index]);
        } else if (argument == kReportOption && index + 1 < argc) {
            paths.report = ToWindowsPath(argv[++index]);
        } else {
            std::fprintf(stderr, "usage: pilot.exe --test-machine [--packages DIR] [--report DIR] | --restore [--report DIR]\n");
            return kExitRefused;
        }
    }
    const std::wstring upgradeCode = PackageProperty(paths.Package(kProductPackage), L"UpgradeCode");
    if (restore) {
        return Elevated() ? RestoreFromFile(paths, upgradeCode) : (Refuse("run it from an elevated prompt"), kExitRefused);
    }
    if (!testMachine) {
        Refuse("it changes the machine: run it on a test machine only, with --test-machine");
        return kExitRefused;
    }
    ::CreateDirectoryW(paths.report.c_str(), nullptr);
    if (!Ready(paths, upgradeCode)) {
        return kExitRefused;
    }
    const MachineState before = ReadMachineState();
    if (!WriteStateFile(paths.State(), before)) {
        Refuse("cannot write the state file " + Narrow(paths.State()));
        return kExitRefused;
    }
    ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);

    Report report(paths);
    report.Line("Tolvane pilot report");
    report.Line(WindowsLine());
    report.Line(g_underWine ? "under Wine " + g_wineVersion + ": the pilot starts the task's command itself" : "on Windows");
    report.Line("packages: " + Narrow(paths.packages));
    report.Line("the driver's setting before the run: " + Describe(before.setting));
    Pilot pilot(paths, report);
    pilot.m_upgradeCode = upgradeCode;
    if (!pilot.Walk()) {
        report.Line(CancelRequested() ? "cancelled: the machine is put back" : "a check failed: the machine is put back, the later checks not run");
    }
    const bool putBack = Restore(before, upgradeCode);
    if (putBack) {
        ::DeleteFileW(paths.State().c_str());
    }
    return report.Finish(putBack);
}
