#include "tests/pilot/checks.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <iterator>

#include "tests/common/product_facts.h"
#include "tests/common/text.h"
#include "tests/pilot/check_faults.h"

namespace {

constexpr UINT kFatalError = ERROR_INSTALL_FAILURE;  // 1603
// Wine's installer ends a run whose deferred action fails with this one.
constexpr UINT kWineActionFailed = ERROR_FUNCTION_FAILED;  // 1627
// Who may change what is in the install folder: the local system account,
// Administrators, and the installer's service, TrustedInstaller.
constexpr const wchar_t* kFolderWriters[] = {L"S-1-5-18", L"S-1-5-32-544",
                                             L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464"};
constexpr wchar_t kCreatorOwner[] = L"S-1-3-0";
// The scheduler's events: the task ended at its time limit.
constexpr unsigned kEventTimeLimit = 111;
constexpr wchar_t kNtPathPrefix[] = L"\\??\\";
constexpr unsigned kFoldedPatch = 1000;  // a package's third part: patch * 1000 + tweak
// Rights that change a folder or what it holds: full control, modify and
// write among them (F, M, W, WD, AD, DC, D, WDAC, WO).
constexpr DWORD kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD |
                                DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

CheckResult Judged(const std::string& name, const std::string& expected, const std::string& seen, bool passed) {
    CheckResult result;
    result.name = name;
    result.expected = expected;
    result.seen = seen;
    result.verdict = TOLVANE_FAULTY(VerdictInverted, !passed, passed) ? Verdict::Passed : Verdict::Failed;
    return result;
}

bool HasMessage(const InstallerRun& run, const std::wstring& message) {
    return std::any_of(run.messages.begin(), run.messages.end(),
                       [&](const std::wstring& said) { return said.find(message) != std::wstring::npos; });
}

}  // namespace

CheckResult Judge(const std::string& name, const std::string& expected, const std::string& seen, bool passed) {
    return Judged(name, expected, seen, passed);
}

CheckResult SettingIs(const std::string& name, const Setting& expected, const Setting& seen) {
    return Judged(name, Describe(expected), Describe(seen),
                  TOLVANE_FAULTY(SettingBytesOnly, expected.bytes == seen.bytes, Describe(expected) == Describe(seen)));
}

CheckResult RecordIs(const std::string& name, const std::wstring& expected, const std::wstring& seen) {
    const auto shown = [](const std::wstring& record) { return record.empty() ? std::string("no record") : Narrow(record); };
    return Judged(name, shown(expected), shown(seen),
                  TOLVANE_FAULTY(RecordCaseBlind, _wcsicmp(expected.c_str(), seen.c_str()) == 0,
                                 TOLVANE_FAULTY(RecordPrefixOnly, expected.compare(0, seen.size(), seen) == 0, expected == seen)));
}

CheckResult EndedWith(const std::string& name, const InstallerRun& run, UINT expected) {
    return Judged(name, "result " + std::to_string(expected), "result " + std::to_string(run.result),
                  TOLVANE_FAULTY(AnySuccessCode,
                                 run.result == ERROR_SUCCESS || run.result == ERROR_SUCCESS_REBOOT_REQUIRED ||
                                     run.result == ERROR_SUCCESS_REBOOT_INITIATED,
                                 run.result == expected));
}

CheckResult Succeeded(const std::string& name, const InstallerRun& run) {
    return EndedWith(name, run, ERROR_SUCCESS);
}

CheckResult Refused(const std::string& name, const InstallerRun& run) {
    if (TOLVANE_FAULTY(AnyFailureRefused, true, false)) {
        return Judged(name, "a failure", "result " + std::to_string(run.result), run.result != ERROR_SUCCESS);
    }
    return EndedWith(name, run, kFatalError);
}

CheckResult FailedUnderWine(const std::string& name, const InstallerRun& run) {
    return Judged(name, "result " + std::to_string(kFatalError) + ", or Wine's " + std::to_string(kWineActionFailed) + " for a failed deferred action",
                  "result " + std::to_string(run.result),
                  TOLVANE_FAULTY(AnyFailureUnderWine, run.result != ERROR_SUCCESS,
                                 run.result == kFatalError || run.result == kWineActionFailed));
}

CheckResult Said(const std::string& name, const InstallerRun& run, const std::wstring& message) {
    std::string seen;
    for (const std::wstring& said : run.messages) {
        seen += (seen.empty() ? "\"" : ", \"") + Narrow(said) + "\"";
    }
    return Judged(name, "\"" + Narrow(message) + "\"", seen.empty() ? "no message" : seen,
                  TOLVANE_FAULTY(AnyMessageSaid, !run.messages.empty(), HasMessage(run, message)));
}

CheckResult RunEnded(const std::string& name, DWORD exitCode, const std::string& how, const Setting& seen) {
    return RunLeft(name, exitCode, how, DwordSetting(0), seen);
}

CheckResult RunLeft(const std::string& name, DWORD exitCode, const std::string& how, const Setting& expected, const Setting& seen) {
    return Judged(name, "exit code 0, the value " + Describe(expected),
                  "exit code " + std::to_string(exitCode) + " (" + how + "), the value " + Describe(seen),
                  TOLVANE_FAULTY(RunValueOnly, true, exitCode == 0) &&
                      TOLVANE_FAULTY(RunExitCodeOnly, true,
                                     TOLVANE_FAULTY(RunKeyIgnored, seen.value == expected.value && seen.bytes == expected.bytes,
                                                    Describe(seen) == Describe(expected))));
}

CheckResult DefinitionIs(const std::string& name, const TaskReading& task, const TaskKind& kind, const std::wstring& installedExe,
                         const std::wstring& taskName) {
    const std::string expected = "the " + Narrow(kind.argument) + " task's definition, running " + Narrow(installedExe);
    if (!task.found) {
        return Judged(name, expected, "not read: " + Narrow(task.error), false);
    }
    std::string failures;
    Checks checks(name.c_str(), &failures);
    ExpectTaskDefinition(checks, task.definition.root, kind, installedExe, taskName);
    return Judged(name, expected, failures.empty() ? "as expected: " + Narrow(task.Summary()) : failures, failures.empty());
}

CheckResult RegisteredAs(const std::string& name, const TaskReading& task, const TaskKind& kind, const std::wstring& choice,
                         const std::wstring& expectedRecord, const std::wstring& record) {
    const auto shown = [](const std::wstring& text) { return text.empty() ? std::string("none") : Narrow(text); };
    const std::string expected = "a task of time limit " + Narrow(kind.timeLimit) + ", the choice " + Narrow(kind.argument) +
                                 ", the record " + shown(expectedRecord);
    const std::string seen = (task.found ? "a task of time limit " + shown(task.timeLimit) : "no task (" + Narrow(task.error) + ")") +
                             ", the choice " + shown(choice) + ", the record " + shown(record);
    return Judged(name, expected, seen,
                  task.found && TOLVANE_FAULTY(TimeLimitIgnored, true, task.timeLimit == kind.timeLimit) &&
                      TOLVANE_FAULTY(ChoiceIgnored, true, choice == kind.argument) &&
                      TOLVANE_FAULTY(RecordIgnored, true, record == expectedRecord));
}

CheckResult NothingLeft(const std::string& name, const Leftovers& left, const Setting& expected, const Setting& seen) {
    std::string found;
    const auto add = [&](bool there, const char* what) { found += there ? (found.empty() ? "" : ", ") + std::string(what) : ""; };
    add(TOLVANE_FAULTY(ProductsLeftIgnored, false, left.products > 0), "a product");
    add(TOLVANE_FAULTY(TaskLeftIgnored, false, left.task), "the task");
    add(left.key, "Tolvane's key");
    add(left.folder, "the install folder");
    return Judged(name, "nothing of the package's, the value " + Describe(expected),
                  (found.empty() ? std::string("nothing") : found) + ", the value " + Describe(seen),
                  found.empty() && TOLVANE_FAULTY(ValueLeftIgnored, true, Describe(expected) == Describe(seen)));
}

CheckResult EntrySays(const std::string& name, const wchar_t* valueName, bool read, DWORD value, DWORD expected) {
    const std::string label = Narrow(valueName) + " ";
    return Judged(name, label + std::to_string(expected), read ? label + std::to_string(value) : "no " + Narrow(valueName),
                  read && TOLVANE_FAULTY(EntryReadOnly, true, value == expected));
}

CheckResult FolderGuarded(const std::string& name, const AccessReading& access) {
    static const char kExpected[] = "changes only by the system, Administrators and TrustedInstaller (CREATOR OWNER inherit-only)";
    if (TOLVANE_FAULTY(UnreadAccessAllowed, false, !access.read)) {
        return Judged(name, kExpected, "not read: " + Narrow(access.error), false);
    }
    if (TOLVANE_FAULTY(NullListAllowed, false, access.everyone)) {
        return Judged(name, kExpected, "no access list: anyone may change it", false);
    }
    std::string granted;
    for (const AccessEntry& entry : access.entries) {
        const bool trusted = std::any_of(std::begin(kFolderWriters), std::end(kFolderWriters),
                                         [&](const wchar_t* sid) { return entry.sid == sid; }) ||
                             TOLVANE_FAULTY(UsersTrusted, entry.sid == L"S-1-5-32-545", false);
        const bool ownersOnly =
            entry.sid == kCreatorOwner &&
            TOLVANE_FAULTY(CreatorOwnerNotExempt, false,
                           TOLVANE_FAULTY(CreatorOwnerAlwaysExempt, true, (entry.flags & INHERIT_ONLY_ACE) != 0));
        const DWORD changeRights = TOLVANE_FAULTY(WriteDataOnly, FILE_WRITE_DATA | GENERIC_WRITE | GENERIC_ALL, kChangeRights);
        if (TOLVANE_FAULTY(DenyCounted, true, entry.allows) && (entry.mask & changeRights) != 0 && !trusted && !ownersOnly) {
            char mask[sizeof "0x00000000"];
            std::snprintf(mask, sizeof mask, "0x%08lx", static_cast<unsigned long>(entry.mask));
            granted += (granted.empty() ? "" : ", ") + Narrow(entry.sid) + " " + mask;
        }
    }
    return Judged(name, kExpected,
                  granted.empty() ? std::to_string(access.entries.size()) + " entries, none granting a change to another" : "granted: " + granted,
                  granted.empty());
}

CheckResult EventsAre(const std::string& name, const EventReading& events, const std::vector<unsigned>& expected,
                      const std::vector<unsigned>& refused) {
    const auto list = [](const std::vector<unsigned>& ids) {
        std::string text;
        for (unsigned id : ids) {
            text += (text.empty() ? "" : " ") + std::to_string(id);
        }
        return text.empty() ? std::string("none") : text;
    };
    const std::string wanted = "events " + list(expected) + " in that order, no " + list(refused);
    if (!events.read) {
        return Judged(name, wanted, "not read: " + Narrow(events.error), false);
    }
    // Each expected event after the one before it (an event counts once).
    bool inOrder = true;
    auto after = events.ids.begin();
    for (const unsigned& id : expected) {
        const auto found = std::find(TOLVANE_FAULTY(EventsAnyOrder, events.ids.begin(), after), events.ids.end(), id);
        inOrder = inOrder && found != events.ids.end() &&
                  TOLVANE_FAULTY(EventsAdjacent, &id == &expected.front() || found == after, true);
        after = found == events.ids.end() ? found : found + 1;
    }
    const bool none = TOLVANE_FAULTY(RefusedEventsIgnored, true,
                                     std::none_of(refused.begin(), refused.end(), [&](unsigned id) {
                                         return std::find(events.ids.begin(), events.ids.end(), id) != events.ids.end();
                                     }));
    return Judged(name, wanted, "events " + list(events.ids), inOrder && none);
}

CheckResult LogSays(const std::string& name, const InstallerRun& run, const std::wstring& text, bool present) {
    std::string bytes;
    const bool read = ReadWholeFile(run.log, bytes);
    return LogHolds(name, run.log, read ? &bytes : nullptr, text, present);
}

CheckResult LogHolds(const std::string& name, const std::wstring& log, const std::string* bytes, const std::wstring& text,
                     bool present) {
    const std::string line = Narrow(text);
    // The log in UTF-16 (little-endian, as Windows' wide strings are) or in an 8-bit code page.
    const std::string wide(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    const bool read = TOLVANE_FAULTY(UnreadLogHoldsNothing, true, bytes != nullptr);
    const bool found = bytes != nullptr && (bytes->find(line) != std::string::npos ||
                                            TOLVANE_FAULTY(LogNarrowOnly, false, bytes->find(wide) != std::string::npos));
    const std::string quoted = "\"" + line + "\"";
    return Judged(name, (present ? "a line with " : "no line with ") + quoted,
                  !read ? "the log not read: " + Narrow(log) : (found ? "a line with " : "no line with ") + quoted,
                  read && TOLVANE_FAULTY(LogPresenceIgnored, found, found == present));
}

CheckResult LastResultIs(const std::string& name, const TaskReading& task, LONG expected, const std::string& meaning) {
    char text[sizeof "0x00000000"];
    std::snprintf(text, sizeof text, "0x%lx", static_cast<unsigned long>(task.lastResult));
    return Judged(name, "last run result " + std::to_string(expected) + " (" + meaning + ")",
                  task.found ? "last run result " + std::to_string(task.lastResult) + " (" + text + ")" : "no task: " + Narrow(task.error),
                  TOLVANE_FAULTY(LastResultTaskIgnored, true, task.found) &&
                      TOLVANE_FAULTY(LastResultSuccessAlike, SUCCEEDED(task.lastResult) == SUCCEEDED(expected),
                                     task.lastResult == expected));
}

FileVersion ReadFileVersion(const std::wstring& path) {
    FileVersion version;
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<BYTE> info(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (size > 0 && ::GetFileVersionInfoW(path.c_str(), 0, size, info.data()) &&
        ::VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed != nullptr) {
        version.read = true;
        version.high = fixed->dwFileVersionMS;
        version.low = fixed->dwFileVersionLS;
    }
    return version;
}

CheckResult VersionIs(const std::string& name, const std::wstring& path, const std::wstring& packageVersion) {
    return VersionIs(name, ReadFileVersion(path), packageVersion);
}

CheckResult VersionIs(const std::string& name, const FileVersion& version, const std::wstring& packageVersion) {
    std::string seen = "no version read";
    bool same = false;
    if (version.read) {
        const unsigned major = HIWORD(version.high), minor = LOWORD(version.high);
        const unsigned patch = HIWORD(version.low), tweak = LOWORD(version.low);
        // The package's version folds the exe's last two parts into one.
        const unsigned build = TOLVANE_FAULTY(VersionTweakDropped, patch,
                                              TOLVANE_FAULTY(VersionFoldedByHundred, patch * 100, patch * kFoldedPatch) + tweak);
        const std::wstring folded = std::to_wstring(major) + L"." + std::to_wstring(minor) + L"." + std::to_wstring(build);
        seen = "file version " + std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch) + "." +
               std::to_string(tweak) + ", the package's " + Narrow(folded);
        same = folded == packageVersion;
    }
    return Judged(name, "the package's version " + Narrow(packageVersion), seen, same);
}

CheckResult StillRunning(const std::string& name, HANDLE process) {
    const bool running = process != nullptr && ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    return Judged(name, "still running", running ? "still running" : "ended", running);
}

CheckResult ProductInstalled(const std::string& name, const std::vector<std::wstring>& installed, const std::wstring& product) {
    std::string seen;
    for (const std::wstring& code : installed) {
        seen += (seen.empty() ? "" : ", ") + Narrow(code);
    }
    return Judged(name, "installed: " + Narrow(product), "installed: " + (seen.empty() ? std::string("none") : seen),
                  TOLVANE_FAULTY(ProductAmongOthers, std::find(installed.begin(), installed.end(), product) != installed.end(),
                                 TOLVANE_FAULTY(ProductCountOnly, installed.size() == 1,
                                                installed.size() == 1 && installed.front() == product)));
}

const char* VerdictText(Verdict verdict) {
    switch (verdict) {
    case Verdict::Passed:
        return "passed";
    case Verdict::Failed:
        return "FAILED";
    case Verdict::NotShownUnderWine:
        return "not shown under Wine";
    case Verdict::NotRun:
        return "not reached";
    }
    return "?";
}

CheckResult StuckRunEnded(const std::string& name, const StuckRunReading& reading) {
    static const char kExpected[] =
        "ended after its time limit: by the scheduler (267014, event 111), or by its box closed on the scheduler's WM_CLOSE (0)";
    if (TOLVANE_FAULTY(StuckTaskIgnored, false, !reading.task.found)) {
        return Judged(name, kExpected, "no task: " + Narrow(reading.task.error), false);
    }
    std::string events = reading.events.read ? "events" : "events not read (" + Narrow(reading.events.error) + ")";
    for (unsigned id : reading.events.ids) {
        events += " " + std::to_string(id);
    }
    const bool logged111 = std::find(reading.events.ids.begin(), reading.events.ids.end(), kEventTimeLimit) != reading.events.ids.end();
    const bool late = TOLVANE_FAULTY(StuckEarlyAccepted, true, reading.secondsAfterRegistration >= reading.timeLimitSeconds);
    std::string outcome = "no documented outcome";
    bool documented = false;
    if (reading.task.running) {
        outcome = "still running";
    } else if (TOLVANE_FAULTY(StuckOnlyClosed, false,
                              reading.task.lastResult == SCHED_S_TASK_TERMINATED && TOLVANE_FAULTY(StuckEventIgnored, true, logged111))) {
        outcome = "ended by the scheduler";
        documented = true;
    } else if (TOLVANE_FAULTY(StuckOnlyTerminated, false, TOLVANE_FAULTY(StuckAnyEnding, true, reading.task.lastResult == 0))) {
        outcome = "its box closed on WM_CLOSE, the exe ended itself";
        documented = true;
    }
    char result[sizeof "0x00000000"];
    std::snprintf(result, sizeof result, "0x%lx", static_cast<unsigned long>(reading.task.lastResult));
    return Judged(name, kExpected,
                  outcome + ": last run result " + std::to_string(reading.task.lastResult) + " (" + result + "), " + events + ", seen ended " +
                      std::to_string(reading.secondsAfterRegistration) + " s after the registration (time limit " +
                      std::to_string(reading.timeLimitSeconds) + " s)",
                  documented && late);
}

CheckResult LeftForRestart(const std::string& name, const std::vector<std::wstring>& pending, const std::wstring& path) {
    const auto plain = [](const std::wstring& entry) {
        const std::wstring prefix = kNtPathPrefix;
        return TOLVANE_FAULTY(NtPrefixKept, false, entry.compare(0, prefix.size(), prefix) == 0) ? entry.substr(prefix.size()) : entry;
    };
    const bool listed = std::any_of(pending.begin(), pending.end(), [&](const std::wstring& entry) {
        const std::wstring file = plain(entry);
        const int compared = TOLVANE_FAULTY(PendingPrefixOnly, static_cast<int>(std::min(file.size(), path.size())), -1);
        return ::CompareStringOrdinal(file.c_str(), compared, path.c_str(), compared,
                                      TOLVANE_FAULTY(PendingCaseSensitive, FALSE, TRUE)) == CSTR_EQUAL;
    });
    std::string seen;
    for (const std::wstring& entry : pending) {
        seen += (seen.empty() ? "" : ", ") + Narrow(entry);
    }
    return Judged(name, "pending at the restart: " + Narrow(path), "pending: " + (seen.empty() ? std::string("nothing") : seen), listed);
}

std::wstring AsTheServiceExpands(const std::wstring& text, bool is64BitWindows) {
    static const struct {
        const wchar_t* asked;
        const wchar_t* nativeName;
    } kNativeNames[] = {{L"%ProgramFiles%", L"%ProgramW6432%"}, {L"%CommonProgramFiles%", L"%CommonProgramW6432%"}};
    std::wstring expanded = text;
    for (const auto& name : kNativeNames) {
        if (TOLVANE_FAULTY(CommonFilesLeft, &name != &kNativeNames[0], false)) {
            continue;
        }
        const std::wstring asked = name.asked;
        for (size_t at = 0; TOLVANE_FAULTY(NativeNamesOn32Bit, true, is64BitWindows) && at + asked.size() <= expanded.size();) {
            if (::CompareStringOrdinal(expanded.c_str() + at, static_cast<int>(asked.size()), asked.c_str(), static_cast<int>(asked.size()),
                                       TOLVANE_FAULTY(NativeNamesCaseSensitive, FALSE, TRUE)) == CSTR_EQUAL) {
                expanded.replace(at, asked.size(), name.nativeName);
                at += std::wcslen(name.nativeName);
            } else {
                ++at;
            }
        }
    }
    return expanded;
}
