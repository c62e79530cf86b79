// Drives the real program under Wine: prepares the driver's registry keys,
// starts the exe, watches its windows, answers its box, and checks the
// registry, the exit code and the timing afterwards.
//
//   tolvane_harness <group> <probe host> <tolvane.exe> [twin exes...]
//
// The probe host and the exes are the lane's: built for the same target.
// Each group is one table of cases; the exit code is the number of failed
// checks (0: all passed).

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>
#include <tlhelp32.h>

#include "tests/common/check.h"
#include "tests/exe_checker/pe_file.h"
#include "tests/harness/planted_dll.h"
#include "tests/harness/probe_client.h"
#include "tests/harness/process_watch.h"
#include "tests/harness/registry_fixture.h"
#include "tests/harness/relay_trace.h"

namespace {

constexpr wchar_t kWarningCaption[] = L"Pellaris_AN";
constexpr wchar_t kWarningText[] = L"레지스트리 키 생성에 실패하였습니다.";
constexpr wchar_t kInstanceMutexName[] = L"Tolvane";
constexpr DWORD kExitNormal = 0;
constexpr DWORD kExitAnotherInstance = 1;
constexpr DWORD kExitWorkerNotCreated = 2;
constexpr double kCloseDelayMs = 2000;
// For a whole process's run time, which a loaded machine stretches a lot.
constexpr double kCloseDelaySlackMs = 8000;
// For the delay measured inside one run (from the box's dismissal, or the
// worker's first answer, to the worker's destruction): the harness sees
// both ends within a few polls even on a loaded machine.
constexpr double kDelayToleranceMs = 400;
// A copy that ends "at once" ends well before the designed delay.
constexpr double kAtOnceMs = 1500;
constexpr DWORD kHoldBoxMs = 1000;
constexpr UINT_PTR kForeignTimerId = 2;
constexpr WORD kHelpCommandId = 57670;
constexpr UINT kKilledExitCode = 9;

// Access lists for the device key (SDDL): reading only, and nothing at all.
constexpr wchar_t kReadOnlyAcl[] = L"D:P(A;OICI;KR;;;WD)";
constexpr wchar_t kNoAccessAcl[] = L"D:P";
// The owner of a key keeps the right to read and change its access list,
// so an open with the default (maximum) access still succeeds for it. A key
// owned by SYSTEM with an empty list refuses the open itself.
constexpr wchar_t kSystemOwner[] = L"O:SY";

struct Programs {
    std::wstring probeHost;
    std::wstring tolvane;
    std::wstring withoutTemplate;
    std::wstring failingTimer;
    std::wstring noTextMemory;
    std::wstring oldLoader;
    std::wstring plantedDll;
};

// The driver installed, its device key holding a few port values.
void PrepareDriverWithPorts() {
    DeleteServiceTree();
    SetValue(kServiceKeyPath, L"Start", REG_DWORD, DwordValue(0).data);
    SetValue(kDeviceKeyPath, L"Controller0Phy0ANEnable", REG_DWORD, DwordValue(1).data);
    SetValue(kDeviceKeyPath, kPortValueName, REG_DWORD, DwordValue(1).data);
    SetValue(kDeviceKeyPath, L"Controller0Phy2ANEnable", REG_DWORD, DwordValue(1).data);
    SetValue(kDeviceKeyPath, L"Controller1Phy1ANEnable", REG_DWORD, DwordValue(1).data);
    SetValue(kParametersKeyPath, L"BusType", REG_DWORD, DwordValue(8).data);
    SetValue((std::wstring(kDeviceKeyPath) + L"\\Port1").c_str(), kPortValueName, REG_DWORD, DwordValue(1).data);
}

// The program started with the probe hooked onto its UI thread before its
// first instruction, so that every window it makes can be asked.
struct ProbedProgram {
    explicit ProbedProgram(const Programs& programs)
        : child(programs.tolvane, ChildProcess::kSuspended), probe(programs.probeHost, child.ThreadId()) {
        child.Resume();
    }
    ChildProcess child;
    Probe probe;
};

RegistrySnapshot WithPortValueOff(RegistrySnapshot snapshot) {
    snapshot[SnapshotEntryName(kDeviceKeyPath, kPortValueName)] = DwordValue(0);
    return snapshot;
}

void ExpectTree(Checks& checks, const RegistrySnapshot& expected) {
    for (const auto& line : DescribeDifferences(expected, SnapshotServiceTree())) {
        checks.Expect(false, "registry: %s", line.c_str());
    }
}

void ExpectQuietNormalRun(Checks& checks, const RunRecord& run) {
    std::printf("  ran %.0f ms\n", run.lifetimeMs);
    checks.Expect(run.started, "the program did not start");
    checks.Expect(run.ended, "the program did not end within %lu ms", kRunDeadlineMs);
    checks.Expect(run.exitCode == kExitNormal, "exit code %lu, expected 0", run.exitCode);
    checks.Expect(run.boxesSeen.empty(), "%zu message box(es) shown, expected none", run.boxesSeen.size());
    checks.Expect(!run.anyWindowEverVisible, "a window became visible");
    checks.Expect(run.windowsLeftAfterExit.empty(), "%zu window(s) left after the run", run.windowsLeftAfterExit.size());
}

// --- registry states: what the program writes, and what it leaves alone ---

int RegistryStates(const Programs& programs) {
    struct Case {
        const char* name;
        std::function<void()> prepare;
        bool expectWrite;  // else the whole subtree must stay as it was
    };
    const std::vector<Case> cases = {
        {"driver not installed: nothing created", [] { DeleteServiceTree(); }, false},
        {"driver without its device key: nothing created",
         [] {
             DeleteServiceTree();
             SetValue(kParametersKeyPath, L"BusType", REG_DWORD, DwordValue(8).data);
         },
         false},
        {"device key without the value: value created", [] { DeleteServiceTree(); CreateKey(kDeviceKeyPath); }, true},
        {"value 1 beside other ports: only port 1 written", PrepareDriverWithPorts, true},
        {"value already 0: written again, no box",
         [] {
             PrepareDriverWithPorts();
             SetValue(kDeviceKeyPath, kPortValueName, REG_DWORD, DwordValue(0).data);
         },
         true},
        {"value as REG_SZ: replaced by REG_DWORD 0",
         [] {
             PrepareDriverWithPorts();
             SetValue(kDeviceKeyPath, kPortValueName, REG_SZ, StringValue(L"1").data);
         },
         true},
        {"value as REG_BINARY: replaced by REG_DWORD 0",
         [] {
             PrepareDriverWithPorts();
             SetValue(kDeviceKeyPath, kPortValueName, REG_BINARY, {1, 2, 3, 4, 5, 6});
         },
         true},
        {"value as REG_QWORD: replaced by REG_DWORD 0",
         [] {
             PrepareDriverWithPorts();
             SetValue(kDeviceKeyPath, kPortValueName, REG_QWORD, {0, 0, 0, 0, 0, 0, 0, 0});
         },
         true},
    };
    Checks checks("registry");
    for (const auto& test : cases) {
        checks.Case(test.name);
        test.prepare();
        const RegistrySnapshot before = SnapshotServiceTree();
        const RunRecord run = RunAndWatch(programs.tolvane);
        ExpectQuietNormalRun(checks, run);
        ExpectTree(checks, test.expectWrite ? WithPortValueOff(before) : before);
        if (!test.expectWrite) {
            checks.Expect(!KeyExists(kDeviceKeyPath) || before.count(std::wstring(kDeviceKeyPath) + L"\\"),
                          "the device key was created");
        }
    }
    return checks.Failures();
}

// --- refused access: the one warning box, or silence ---

// Checks one warning box in place, with the in-process probe for its icon,
// then dismisses it.
void CheckWarningBox(Checks& checks, Probe& probe, const WindowFacts& box) {
    checks.Expect(box.title == kWarningCaption, "box caption \"%s\"", Narrow(box.title).c_str());
    const WindowFacts owner = ReadWindow(box.owner);
    checks.Expect(IsWorker(owner), "box owned by \"%s\" (%s), expected the worker \"Tolvane\"",
                  Narrow(owner.title).c_str(), Narrow(owner.className).c_str());
    checks.Expect(!owner.visible, "the box's owner is visible");

    int buttons = 0;
    bool textFound = false;
    for (const WindowFacts& child : ChildWindowsOf(box.hwnd)) {
        if (_wcsicmp(child.className.c_str(), L"Button") == 0 && child.visible) {
            ++buttons;
            checks.Expect(::GetDlgCtrlID(child.hwnd) == IDOK, "button id %d, expected IDOK", ::GetDlgCtrlID(child.hwnd));
        }
        if (_wcsicmp(child.className.c_str(), L"Static") == 0 && WindowText(child.hwnd) == kWarningText) {
            textFound = true;
        }
    }
    checks.Expect(buttons == 1, "%d visible buttons, expected one (OK)", buttons);
    checks.Expect(textFound, "no static text \"%s\" in the box", Narrow(kWarningText).c_str());

    ProbeReport report = {};
    if (checks.Expect(probe.Ask(box.hwnd, kProbeIcons, report), "the in-process probe gave no report")) {
        checks.Expect(report.childIcon != 0 && report.childIcon == report.warningIcon,
                      "box icon %llx, the warning icon is %llx (error icon %llx)",
                      report.childIcon, report.warningIcon, report.errorIcon);
    }
    DismissBox(box.hwnd);
}

int RefusedAccess(const Programs& programs) {
    Checks checks("refused");

    checks.Case("write refused (read-only access list): one warning box, exit 0");
    {
        PrepareDriverWithPorts();
        const RegistrySnapshot before = SnapshotServiceTree();
        RunRecord run;
        {
            ScopedKeySecurity security(kDeviceKeyPath, kReadOnlyAcl);
            checks.Expect(security.Applied(), "could not apply the read-only access list");
            ProbedProgram program(programs);
            WatchHooks hooks;
            hooks.onBox = [&](ChildProcess&, const WindowFacts& box) { CheckWarningBox(checks, program.probe, box); };
            run = Watch(program.child, hooks);
        }
        checks.Expect(run.ended && run.exitCode == kExitNormal, "exit code %lu, expected 0", run.exitCode);
        checks.Expect(run.boxesSeen.size() == 1, "%zu boxes shown, expected exactly one", run.boxesSeen.size());
        checks.Expect(!run.anyWindowEverVisible, "a window other than the box became visible");
        checks.Expect(run.windowsLeftAfterExit.empty(), "windows left after the run");
        ExpectTree(checks, before);
    }

    checks.Case("open refused (owned by SYSTEM, empty access list): silent, exit 0");
    {
        PrepareDriverWithPorts();
        const RegistrySnapshot before = SnapshotServiceTree();
        RunRecord run;
        {
            ScopedKeySecurity security(kDeviceKeyPath, (std::wstring(kSystemOwner) + kNoAccessAcl).c_str());
            checks.Expect(security.Applied(), "could not apply the empty access list");
            run = RunAndWatch(programs.tolvane);
        }
        ExpectQuietNormalRun(checks, run);
        ExpectTree(checks, before);
    }
    return checks.Failures();
}

// --- timing: the two seconds count from the box's dismissal ---

int DelayAfterBox(const Programs& programs) {
    Checks checks("timing");
    checks.Case("box held open: the program waits for it, then ends about 2 s after dismissal");
    PrepareDriverWithPorts();
    ULONGLONG dismissedAt = 0;
    bool aliveAtDismissal = false;
    RunRecord run;
    {
        ScopedKeySecurity security(kDeviceKeyPath, kReadOnlyAcl);
        WatchHooks hooks;
        hooks.onBox = [&](ChildProcess& child, const WindowFacts& box) {
            ::Sleep(kHoldBoxMs);
            aliveAtDismissal = child.IsRunning();
            dismissedAt = NowFileTime();
            DismissBox(box.hwnd);
        };
        run = RunAndWatch(programs.tolvane, hooks);
    }
    checks.Expect(run.ended && run.exitCode == kExitNormal, "exit code %lu, expected 0", run.exitCode);
    checks.Expect(dismissedAt != 0, "no box was shown");
    checks.Expect(aliveAtDismissal, "the program ended while its box was open");
    const double afterDismissal = MillisecondsBetween(dismissedAt, run.exitTime);
    checks.Expect(afterDismissal >= kCloseDelayMs, "ended %.0f ms after dismissal, expected at least %.0f", afterDismissal, kCloseDelayMs);
    checks.Expect(run.lifetimeMs >= kHoldBoxMs + kCloseDelayMs, "lived %.0f ms, less than box time plus delay", run.lifetimeMs);
    const double windowAfterDismissal = MillisecondsBetween(dismissedAt, run.workerGoneAt);
    checks.Expect(run.workerGoneAt != 0 && windowAfterDismissal >= kCloseDelayMs && windowAfterDismissal <= kCloseDelayMs + kDelayToleranceMs,
                  "the worker was destroyed %.0f ms after dismissal, expected %.0f (+%.0f)", windowAfterDismissal,
                  kCloseDelayMs, kDelayToleranceMs);
    std::printf("  lifetime %.0f ms; after dismissal: worker destroyed at %.0f ms, process ended at %.0f ms\n",
                run.lifetimeMs, windowAfterDismissal, afterDismissal);
    return checks.Failures();
}

// --- the worker window while it waits ---

// The probe painted the worker as it is, then minimised at its own size
// and at one too small for the icon. Minimised, the icon's background is erased
// with the paint context and the icon drawn centred in the client area,
// rounding toward zero; otherwise nothing of the icon happens.
void ExpectPainting(Checks& checks, const ProbeReport& report) {
    checks.Expect(report.drawIconHooked != 0, "the probe found no DrawIcon import in the program");
    for (const PaintRecord& paint : report.paints) {
        const long long width = paint.clientWidth, height = paint.clientHeight;
        std::printf("  painted %s, client %lldx%lld: %lld icon(s) drawn, the last at %lld,%lld\n",
                    paint.minimised ? "minimised" : "as it is", width, height, paint.drawIcons, paint.drawIconX, paint.drawIconY);
        if (!paint.minimised) {
            checks.Expect(paint.iconErases == 0 && paint.drawIcons == 0,
                          "painted as it is (%lldx%lld): %lld icon erase(s), %lld DrawIcon call(s), expected none",
                          width, height, paint.iconErases, paint.drawIcons);
            continue;
        }
        const long long x = (width - paint.iconWidth + 1) / 2;
        const long long y = (height - paint.iconHeight + 1) / 2;
        checks.Expect(paint.iconErases == 1 && paint.iconEraseDc != 0 && paint.iconEraseLParam == 0,
                      "minimised %lldx%lld: %lld WM_ICONERASEBKGND (dc %llx, lParam %lld), expected one with the paint dc and 0",
                      width, height, paint.iconErases, paint.iconEraseDc, paint.iconEraseLParam);
        checks.Expect(paint.drawIcons == 1 && paint.drawIconDc == paint.iconEraseDc && paint.drawIconIcon == report.appIcon,
                      "minimised %lldx%lld: %lld DrawIcon call(s) (dc %llx, icon %llx), expected one of icon 128 (%llx)",
                      width, height, paint.drawIcons, paint.drawIconDc, paint.drawIconIcon, report.appIcon);
        checks.Expect(paint.drawIconX == x && paint.drawIconY == y,
                      "minimised %lldx%lld: icon drawn at %lld,%lld, expected %lld,%lld", width, height,
                      paint.drawIconX, paint.drawIconY, x, y);
    }
}

int WorkerWindow(const Programs& programs) {
    Checks checks("window");
    checks.Case("hidden tool window with the application icon, drag icon and minimised painting; "
                "a foreign timer or Help changes nothing");
    PrepareDriverWithPorts();
    const RegistrySnapshot before = SnapshotServiceTree();
    bool workerChecked = false;
    ProbedProgram program(programs);
    WatchHooks hooks;
    hooks.onWorker = [&](ChildProcess& child, const WindowFacts& worker) {
        workerChecked = true;
        checks.Expect(!worker.visible, "the worker is visible");
        checks.Expect((worker.style & WS_VISIBLE) == 0, "the worker has WS_VISIBLE");
        checks.Expect((worker.exStyle & WS_EX_TOOLWINDOW) != 0, "no WS_EX_TOOLWINDOW: ex-style %llx", static_cast<unsigned long long>(worker.exStyle));
        checks.Expect((worker.exStyle & WS_EX_APPWINDOW) == 0, "WS_EX_APPWINDOW still set: ex-style %llx", static_cast<unsigned long long>(worker.exStyle));
        checks.Expect(worker.owner == nullptr, "the worker has an owner");

        ProbeReport report = {};
        if (checks.Expect(program.probe.Ask(worker.hwnd, kProbeWorker, report), "the in-process probe gave no report")) {
            checks.Expect(report.appIcon != 0, "the program's icon 128 does not load");
            checks.Expect(report.bigIcon == report.appIcon, "big icon %llx, expected icon 128 (%llx)", report.bigIcon, report.appIcon);
            checks.Expect(report.smallIcon == report.appIcon, "small icon %llx, expected icon 128 (%llx)", report.smallIcon, report.appIcon);
            checks.Expect(report.dragIcon == report.appIcon, "WM_QUERYDRAGICON gave %llx, expected icon 128 (%llx)", report.dragIcon, report.appIcon);
            ExpectPainting(checks, report);
        }

        DWORD_PTR result = 0;
        ::SendMessageTimeoutW(worker.hwnd, WM_TIMER, kForeignTimerId, 0, SMTO_ABORTIFHUNG, kRespondTimeoutMs, &result);
        checks.Expect(::IsWindow(worker.hwnd) && child.IsRunning(), "a WM_TIMER with id 2 closed the worker");
        checks.Expect(!::IsWindowVisible(worker.hwnd), "a WM_TIMER with id 2 showed the worker");

        // The Help command reaches the application's default handler.
        ::SendMessageTimeoutW(worker.hwnd, WM_COMMAND, MAKEWPARAM(kHelpCommandId, 0), 0, SMTO_ABORTIFHUNG, kRespondTimeoutMs, &result);
        checks.Expect(::IsWindow(worker.hwnd) && child.IsRunning(), "the Help command closed the worker");
        checks.Expect(ProgramWindowsOf(child.Id()).size() == 1, "the Help command opened a window");
    };
    const RunRecord run = Watch(program.child, hooks);
    checks.Expect(workerChecked, "no worker window \"Tolvane\" was seen");
    ExpectQuietNormalRun(checks, run);
    checks.Expect(run.lifetimeMs >= kCloseDelayMs, "ended after %.0f ms, before the designed delay", run.lifetimeMs);
    checks.Expect(run.lifetimeMs <= kCloseDelayMs + kCloseDelaySlackMs, "ended after %.0f ms, far beyond the delay", run.lifetimeMs);
    // The worker answers once its initialisation, which arms the timer, has
    // returned: from then on it lives for the designed delay.
    const double workerLived = MillisecondsBetween(run.workerAnsweredAt, run.workerGoneAt);
    std::printf("  the worker lived %.0f ms after its first answer\n", workerLived);
    checks.Expect(run.workerGoneAt != 0 && std::abs(workerLived - kCloseDelayMs) <= kDelayToleranceMs,
                  "the worker lived %.0f ms after its first answer, expected %.0f (+-%.0f)", workerLived, kCloseDelayMs,
                  kDelayToleranceMs);
    size_t workers = 0;
    for (const auto& window : run.windowsSeen) {
        workers += IsWorker(window) ? 1 : 0;
    }
    checks.Expect(run.windowsSeen.size() == 1 && workers == 1, "%zu top-level windows seen, expected the worker alone", run.windowsSeen.size());
    ExpectTree(checks, WithPortValueOff(before));
    return checks.Failures();
}

// --- the calls of a normal run, in order ---

// The functions whose calls the relay trace lists: those of the designed
// sequence, and those the program must never make (creating the driver's
// key, repositioning its window, a message box in a normal run).
constexpr wchar_t kTracedFunctions[] =
    L"CreateMutexW;ReleaseMutex;InitCommonControlsEx;CreateDialogIndirectParamW;CreateDialogParamW;"
    L"SendMessageW;SetWindowLongW;SetWindowLongPtrW;SetWindowPos;MoveWindow;ShowWindow;"
    L"RegOpenKeyW;RegOpenKeyExW;RegCreateKeyW;RegCreateKeyExW;RegSetValueW;RegSetValueExW;"
    L"SetTimer;KillTimer;DestroyWindow;MessageBoxW";
// comctl32's own trace prints the class set it was asked to register.
constexpr wchar_t kCommonControlsChannel[] = L"trace+commctrl";
constexpr char kDeviceKeyPathText[] = "SYSTEM\\CurrentControlSet\\services\\iaStorA\\Parameters\\Device";
constexpr DWORD kHklm = 0x80000002;
constexpr DWORD kGwlExStyle = static_cast<DWORD>(GWL_EXSTYLE);
constexpr char kWin95ClassesTrace[] = "0xff";
constexpr UINT kTimerClose = 1;

// What the earlier calls gave, for the later ones to be compared with.
struct CallContext {
    UINT64 mutex = 0;
    UINT64 worker = 0;
    UINT64 icon = 0;
};

struct ExpectedCall {
    const char* step;
    std::vector<std::string> functions;  // the x86 and x64 names may differ
    bool (*matches)(const TracedCall&, CallContext&);
};

bool IsStyleChange(const TracedCall& call) {
    return (call.function == "SetWindowLongW" || call.function == "SetWindowLongPtrW") && call.Low32(1) == kGwlExStyle;
}

const std::vector<ExpectedCall>& DesignedCalls() {
    static const std::vector<ExpectedCall> calls = {
        {"guard: CreateMutexW(NULL, TRUE, \"Tolvane\")", {"CreateMutexW"},
         [](const TracedCall& c, CallContext& context) {
             context.mutex = c.result;
             return c.Number(0) == 0 && c.Low32(1) == TRUE && c.Text(2) == "Tolvane";
         }},
        {"guard released at once: ReleaseMutex(that handle)", {"ReleaseMutex"},
         [](const TracedCall& c, CallContext& context) { return context.mutex != 0 && c.Number(0) == context.mutex; }},
        {"common controls: size 8 accepted, ICC_WIN95_CLASSES (0xff)", {"InitCommonControlsEx"},
         [](const TracedCall& c, CallContext&) { return c.returned && c.result == TRUE && c.detail == kWin95ClassesTrace; }},
        {"worker dialog created with no parent", {"CreateDialogIndirectParamW", "CreateDialogParamW"},
         [](const TracedCall& c, CallContext& context) {
             context.worker = c.result;
             return c.returned && c.result != 0 && c.Number(2) == 0;
         }},
        {"big icon: WM_SETICON ICON_BIG", {"SendMessageW"},
         [](const TracedCall& c, CallContext& context) {
             context.icon = c.Number(3);
             return c.Number(0) == context.worker && c.Low32(1) == WM_SETICON && c.Low32(2) == ICON_BIG && context.icon != 0;
         }},
        {"small icon: WM_SETICON ICON_SMALL, the same icon", {"SendMessageW"},
         [](const TracedCall& c, CallContext& context) {
             return c.Number(0) == context.worker && c.Low32(1) == WM_SETICON && c.Low32(2) == ICON_SMALL &&
                    c.Number(3) == context.icon;
         }},
        {"style change: tool window, no application window", {"SetWindowLongW", "SetWindowLongPtrW"},
         [](const TracedCall& c, CallContext& context) {
             return c.Number(0) == context.worker && IsStyleChange(c) && (c.Low32(2) & WS_EX_TOOLWINDOW) != 0 &&
                    (c.Low32(2) & WS_EX_APPWINDOW) == 0;
         }},
        {"driver key opened (never created): RegOpenKeyW(HKLM, path)", {"RegOpenKeyW"},
         [](const TracedCall& c, CallContext&) { return c.Low32(0) == kHklm && c.Text(1) == kDeviceKeyPathText; }},
        {"value written: REG_DWORD, 4 bytes", {"RegSetValueExW"},
         [](const TracedCall& c, CallContext&) {
             return c.Text(1) == "Controller0Phy1ANEnable" && c.Low32(2) == 0 && c.Low32(3) == REG_DWORD && c.Low32(5) == sizeof(DWORD);
         }},
        {"close timer: SetTimer(worker, 1, 2000, NULL)", {"SetTimer"},
         [](const TracedCall& c, CallContext& context) {
             return c.Number(0) == context.worker && c.Number(1) == kTimerClose && c.Low32(2) == static_cast<DWORD>(kCloseDelayMs) && c.Number(3) == 0;
         }},
        {"at the timer: KillTimer(worker, 1)", {"KillTimer"},
         [](const TracedCall& c, CallContext& context) { return c.Number(0) == context.worker && c.Number(1) == kTimerClose; }},
        {"then DestroyWindow(worker)", {"DestroyWindow"},
         [](const TracedCall& c, CallContext& context) { return c.Number(0) == context.worker; }},
    };
    return calls;
}

std::string Describe(const TracedCall& call) {
    std::string text = call.function + "(";
    for (size_t i = 0; i < call.arguments.size(); ++i) {
        text += (i ? "," : "") + call.arguments[i];
    }
    text += ")";
    if (call.returned) {
        char result[32];
        std::snprintf(result, sizeof(result), " = %llx", call.result);
        text += result;
    }
    return call.detail.empty() ? text : text + " [" + call.detail + "]";
}

// The calls that the exe's own image made, read from what its traced run
// added to the log.
bool ReadCallsOfExe(Checks& checks, const StandardErrorLog& log, const std::wstring& exe, std::vector<TracedCall>& calls) {
    const std::string trace = log.ReadNew();
    PeFacts image;
    std::string error;
    UINT64 base = 0;
    const std::wstring exeName = exe.substr(exe.find_last_of(L"\\/") + 1);
    if (!checks.Expect(ReadPeFile(ToWindowsPath(exe), image, error), "cannot read the exe: %s", error.c_str()) ||
        !checks.Expect(FindModuleBase(trace, exeName, base), "the trace does not say where the exe was loaded (%zu bytes)", trace.size())) {
        return false;
    }
    calls = CallsMadeBy(trace, base, image.sizeOfImage);
    return true;
}

void PrintCalls(const std::vector<TracedCall>& calls, size_t limit = SIZE_MAX) {
    std::printf("  the program's calls were%s:\n", calls.size() > limit ? " (the first of them)" : "");
    for (size_t i = 0; i < calls.size() && i < limit; ++i) {
        std::printf("    %s\n", Describe(calls[i]).c_str());
    }
}

int CallOrder(const Programs& programs) {
    Checks checks("calls");
    checks.Case("a normal run: the program's own calls, in the designed order, and none other of those traced");
    PrepareDriverWithPorts();
    const StandardErrorLog log;
    if (!checks.Expect(log.Available(), "TOLVANE_WINE_STDERR names no file for Wine's trace")) {
        return checks.Failures();
    }
    RunRecord run;
    {
        ScopedRelayTrace relay(kTracedFunctions, kCommonControlsChannel);
        run = RunAndWatch(programs.tolvane);
    }
    ExpectQuietNormalRun(checks, run);
    std::vector<TracedCall> traced;
    if (!ReadCallsOfExe(checks, log, programs.tolvane, traced)) {
        return checks.Failures();
    }
    // Binding a window to its object is the framework's own business.
    std::vector<TracedCall> calls;
    for (const TracedCall& call : traced) {
        if (call.function.rfind("SetWindowLong", 0) != 0 || IsStyleChange(call)) {
            calls.push_back(call);
        }
    }
    // Compared up to the first difference; after that, the whole list says
    // more than a cascade of shifted steps would.
    const auto& expected = DesignedCalls();
    CallContext context;
    for (size_t i = 0; i < std::max(calls.size(), expected.size()); ++i) {
        bool same = false;
        if (i >= calls.size()) {
            checks.Expect(false, "step %zu missing: %s", i + 1, expected[i].step);
        } else if (i >= expected.size()) {
            checks.Expect(false, "an extra call after the designed ones: %s", Describe(calls[i]).c_str());
        } else {
            const auto& names = expected[i].functions;
            same = std::find(names.begin(), names.end(), calls[i].function) != names.end() &&
                   expected[i].matches(calls[i], context);
            checks.Expect(same, "step %zu, %s: the call was %s", i + 1, expected[i].step, Describe(calls[i]).c_str());
        }
        if (!same) {
            PrintCalls(calls);
            break;
        }
    }
    std::printf("  %zu calls of the program traced, %zu designed\n", calls.size(), expected.size());
    return checks.Failures();
}

// --- the DLL search, limited before anything else the program does ---

// A DLL that the process loads by bare name after its start: Wine's input
// method support loads the one named after the prefix's graphics driver
// ("null" in the test prefixes) when the first window is made. Planted
// beside the exe under that name, it is found there unless the exe's folder
// has left the search.
constexpr wchar_t kBareNameLoadedDll[] = L"null.dll";
constexpr wchar_t kPlantingFolder[] = L"tolvane-planted";
constexpr size_t kStartCallsShown = 12;

// The loader runs the image's thread-local-storage callback before its
// entry point, and the runtime's callback sets up a critical section.
// Nothing else of the image may run before the search is limited.
bool RunsBeforeEntry(const TracedCall& call) {
    return call.function == "RtlInitializeCriticalSection" || call.function == "InitializeCriticalSection";
}

// A fresh folder holding a copy of the exe with the planted DLL beside it,
// and the event that DLL sets if it is ever loaded. The folder goes with
// both files on destruction.
class PlantedFolder {
public:
    PlantedFolder(const std::wstring& exe, const std::wstring& plantedDll)
        : m_loaded(::CreateEventW(nullptr, TRUE, FALSE, kPlantedDllLoadedEvent)) {
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        m_folder = std::wstring(temp) + kPlantingFolder;
        m_exe = m_folder + exe.substr(exe.find_last_of(L"\\/"));
        m_dll = m_folder + L"\\" + kBareNameLoadedDll;
        ::CreateDirectoryW(m_folder.c_str(), nullptr);
        m_ready = m_loaded != nullptr && ::CopyFileW(ToWindowsPath(exe).c_str(), m_exe.c_str(), FALSE) &&
                  ::CopyFileW(ToWindowsPath(plantedDll).c_str(), m_dll.c_str(), FALSE);
    }
    ~PlantedFolder() {
        if (m_loaded != nullptr) {
            ::CloseHandle(m_loaded);
        }
        ::DeleteFileW(m_exe.c_str());
        ::DeleteFileW(m_dll.c_str());
        ::RemoveDirectoryW(m_folder.c_str());
    }
    PlantedFolder(const PlantedFolder&) = delete;
    PlantedFolder& operator=(const PlantedFolder&) = delete;

    bool Ready() const { return m_ready; }
    const std::wstring& Exe() const { return m_exe; }
    bool DllLoaded() const { return ::WaitForSingleObject(m_loaded, 0) == WAIT_OBJECT_0; }

private:
    HANDLE m_loaded;
    std::wstring m_folder, m_exe, m_dll;
    bool m_ready = false;
};

struct StartStep {
    const char* step;
    const char* function;
    bool (*matches)(const TracedCall&);
};

bool IsEmptyText(const TracedCall& call, size_t index) {
    return index < call.arguments.size() && call.arguments[index].find("L\"\"") != std::string::npos;
}

int DllSearch(const Programs& programs) {
    struct Case {
        const char* name;
        const std::wstring* exe;
        std::vector<StartStep> start;  // the image's first calls, after the loader's
        const char* neverCalled;
        bool plantedDllLoaded;
    };
    const std::vector<Case> cases = {
        {"limited to System32 first, before the C runtime starts; a DLL planted beside the exe stays unloaded",
         &programs.tolvane,
         {{"kernel32 found: GetModuleHandleW(\"kernel32.dll\")", "GetModuleHandleW",
           [](const TracedCall& c) { return c.Text(0) == "kernel32.dll" && c.returned && c.result != 0; }},
          {"looked up: GetProcAddress(kernel32, \"SetDefaultDllDirectories\"), found", "GetProcAddress",
           [](const TracedCall& c) { return c.Text(1) == "SetDefaultDllDirectories" && c.returned && c.result != 0; }},
          {"SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) succeeded", "SetDefaultDllDirectories",
           [](const TracedCall& c) { return c.Low32(0) == LOAD_LIBRARY_SEARCH_SYSTEM32 && c.returned && c.result == TRUE; }}},
         "SetDllDirectoryW",
         false},
        // The fallback takes the current folder out of the search, not the
        // exe's own: so the planted DLL loads, which shows it is bait the
        // process would take.
        {"without SetDefaultDllDirectories: SetDllDirectoryW(\"\") first; the planted DLL still loads",
         &programs.oldLoader,
         {{"fallback: SetDllDirectoryW(\"\") succeeded", "SetDllDirectoryW",
           [](const TracedCall& c) { return IsEmptyText(c, 0) && c.returned && c.result == TRUE; }}},
         "SetDefaultDllDirectories",
         true},
    };
    Checks checks("dll_search");
    for (const auto& test : cases) {
        checks.Case(test.name);
        PrepareDriverWithPorts();
        const RegistrySnapshot before = SnapshotServiceTree();
        const StandardErrorLog log;
        const PlantedFolder folder(*test.exe, programs.plantedDll);
        if (!checks.Expect(log.Available(), "TOLVANE_WINE_STDERR names no file for Wine's trace") ||
            !checks.Expect(folder.Ready(), "cannot plant the DLL beside a copy of the exe")) {
            continue;
        }
        RunRecord run;
        {
            // Every function: nothing the image calls before the limit may go unseen.
            ScopedRelayTrace relay(L"", L"");
            run = RunAndWatch(folder.Exe());
        }
        ExpectQuietNormalRun(checks, run);
        ExpectTree(checks, WithPortValueOff(before));
        const bool loaded = folder.DllLoaded();
        checks.Expect(loaded == test.plantedDllLoaded, "the %ls planted beside the exe was %s", kBareNameLoadedDll,
                      loaded ? "loaded" : "not loaded");

        std::vector<TracedCall> calls;
        if (!ReadCallsOfExe(checks, log, folder.Exe(), calls)) {
            continue;
        }
        size_t next = 0;
        while (next < calls.size() && RunsBeforeEntry(calls[next])) {
            ++next;
        }
        for (const StartStep& step : test.start) {
            const bool same = next < calls.size() && calls[next].function == step.function && step.matches(calls[next]);
            if (!checks.Expect(same, "%s: the call was %s", step.step,
                               next < calls.size() ? Describe(calls[next]).c_str() : "none")) {
                PrintCalls(calls, kStartCallsShown);
                break;
            }
            ++next;
        }
        for (const TracedCall& call : calls) {
            checks.Expect(call.function != test.neverCalled, "%s called: %s", test.neverCalled, Describe(call).c_str());
        }
        std::printf("  %zu calls of the program traced; the planted DLL was %s\n", calls.size(), loaded ? "loaded" : "not loaded");
    }
    return checks.Failures();
}

// --- one copy at a time ---

// A mutex of the program's name, held by the harness like a running copy.
class HeldInstanceName {
public:
    HeldInstanceName() : m_handle(::CreateMutexW(nullptr, FALSE, kInstanceMutexName)) {}
    ~HeldInstanceName() {
        if (m_handle != nullptr) {
            ::CloseHandle(m_handle);
        }
    }
    HeldInstanceName(const HeldInstanceName&) = delete;
    HeldInstanceName& operator=(const HeldInstanceName&) = delete;
    bool Held() const { return m_handle != nullptr; }

private:
    HANDLE m_handle;
};

int SingleInstance(const Programs& programs) {
    Checks checks("instance");

    checks.Case("name already held: exit 1 at once, no window, registry untouched");
    {
        PrepareDriverWithPorts();
        const RegistrySnapshot before = SnapshotServiceTree();
        HeldInstanceName held;
        checks.Expect(held.Held(), "could not create the mutex");
        const RunRecord run = RunAndWatch(programs.tolvane);
        checks.Expect(run.ended && run.exitCode == kExitAnotherInstance, "exit code %lu, expected 1", run.exitCode);
        checks.Expect(run.windowsSeen.empty(), "%zu window(s) seen, expected none", run.windowsSeen.size());
        checks.Expect(run.lifetimeMs < kAtOnceMs, "took %.0f ms, expected to end at once", run.lifetimeMs);
        ExpectTree(checks, before);
    }

    // The guard is the open handle, not ownership: a copy that kept the
    // mutex owned would still keep others out, but is not what was built.
    checks.Case("while a copy runs, its mutex is released: another process can take it");
    {
        PrepareDriverWithPorts();
        bool checked = false;
        WatchHooks hooks;
        hooks.onWorker = [&](ChildProcess&, const WindowFacts&) {
            const HANDLE mutex = ::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kInstanceMutexName);
            checked = checks.Expect(mutex != nullptr, "no mutex \"Tolvane\" while the copy runs (error %lu)", ::GetLastError());
            if (mutex != nullptr) {
                const DWORD wait = ::WaitForSingleObject(mutex, 0);
                checks.Expect(wait == WAIT_OBJECT_0, "the mutex could not be taken (wait result %lu): the copy still owns it", wait);
                if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
                    ::ReleaseMutex(mutex);
                }
                ::CloseHandle(mutex);
            }
        };
        const RunRecord run = RunAndWatch(programs.tolvane, hooks);
        checks.Expect(checked, "no worker window was seen");
        ExpectQuietNormalRun(checks, run);
    }

    checks.Case("two quick starts: one runs (0), the other ends (1)");
    {
        PrepareDriverWithPorts();
        const RegistrySnapshot before = SnapshotServiceTree();
        ChildProcess first(programs.tolvane);
        ChildProcess second(programs.tolvane);
        const bool bothEnded = first.WaitForExit(kRunDeadlineMs) && second.WaitForExit(kRunDeadlineMs);
        checks.Expect(bothEnded, "a copy did not end in time");
        const DWORD codes[] = {first.ExitCode(), second.ExitCode()};
        const bool oneEach = (codes[0] == 0 && codes[1] == 1) || (codes[0] == 1 && codes[1] == 0);
        checks.Expect(oneEach, "exit codes %lu and %lu, expected one 0 and one 1", codes[0], codes[1]);
        ExpectTree(checks, WithPortValueOff(before));
    }

    checks.Case("start after the previous copy ended: runs normally");
    {
        PrepareDriverWithPorts();
        const RunRecord earlier = RunAndWatch(programs.tolvane);
        checks.Expect(earlier.ended && earlier.exitCode == kExitNormal, "first run: exit code %lu", earlier.exitCode);
        PrepareDriverWithPorts();
        const RegistrySnapshot before = SnapshotServiceTree();
        const RunRecord later = RunAndWatch(programs.tolvane);
        ExpectQuietNormalRun(checks, later);
        ExpectTree(checks, WithPortValueOff(before));
    }
    return checks.Failures();
}

// --- test builds with one piece made to fail ---

int InjectedFailures(const Programs& programs) {
    Checks checks("failures");

    checks.Case("no worker template: exit 2 at once, no window, nothing written");
    {
        PrepareDriverWithPorts();
        const RegistrySnapshot before = SnapshotServiceTree();
        const RunRecord run = RunAndWatch(programs.withoutTemplate);
        checks.Expect(run.ended, "did not end within %lu ms", kRunDeadlineMs);
        checks.Expect(run.exitCode == kExitWorkerNotCreated, "exit code %lu, expected 2", run.exitCode);
        checks.Expect(run.lifetimeMs < kAtOnceMs, "took %.0f ms, expected to end at once", run.lifetimeMs);
        checks.Expect(run.windowsSeen.empty() && run.boxesSeen.empty(), "a window or box appeared");
        ExpectTree(checks, before);
    }

    checks.Case("timer cannot start: window closed at once, value written, exit 0");
    {
        PrepareDriverWithPorts();
        const RegistrySnapshot before = SnapshotServiceTree();
        const RunRecord run = RunAndWatch(programs.failingTimer);
        ExpectQuietNormalRun(checks, run);
        checks.Expect(run.lifetimeMs < kAtOnceMs, "took %.0f ms, expected to end at once", run.lifetimeMs);
        ExpectTree(checks, WithPortValueOff(before));
    }

    // An empty name would write the key's default value instead.
    checks.Case("value name cannot be built: nothing written, the warning box, exit 0");
    {
        PrepareDriverWithPorts();
        const RegistrySnapshot before = SnapshotServiceTree();
        const RunRecord run = RunAndWatch(programs.noTextMemory);
        checks.Expect(run.ended && run.exitCode == kExitNormal, "exit code %lu, expected 0", run.exitCode);
        checks.Expect(run.boxesSeen.size() == 1, "%zu boxes shown, expected the one warning", run.boxesSeen.size());
        if (!run.boxesSeen.empty()) {
            checks.Expect(run.boxesSeen[0].title == kWarningCaption, "box caption \"%s\"", Narrow(run.boxesSeen[0].title).c_str());
        }
        ExpectTree(checks, before);
    }
    return checks.Failures();
}

// --- under load: races, crashes, squatters, many runs ---

constexpr int kRaceCopies = 10;
constexpr int kRaceRounds = 3;
constexpr int kSoakRuns = 30;

// Copies of the program's image still running, by file name.
int RunningCopies(const std::wstring& exePath) {
    const std::wstring name = exePath.substr(exePath.find_last_of(L"\\/") + 1);
    int copies = 0;
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        copies += _wcsicmp(entry.szExeFile, name.c_str()) == 0;
    }
    ::CloseHandle(snapshot);
    return copies;
}

int StartupRace(const Programs& programs) {
    Checks checks("race");
    for (int round = 1; round <= kRaceRounds; ++round) {
        checks.Case("round " + std::to_string(round) + ": " + std::to_string(kRaceCopies) + " copies at once, one runs");
        PrepareDriverWithPorts();
        const RegistrySnapshot before = SnapshotServiceTree();
        // Created suspended and released together: as close as one harness
        // thread can start them.
        std::vector<std::unique_ptr<ChildProcess>> copies;
        for (int copy = 0; copy < kRaceCopies; ++copy) {
            copies.push_back(std::make_unique<ChildProcess>(programs.tolvane, ChildProcess::kSuspended));
        }
        for (auto& copy : copies) {
            copy->Resume();
        }
        int normal = 0, refused = 0, other = 0;
        for (auto& copy : copies) {
            if (!checks.Expect(copy->WaitForExit(kRunDeadlineMs), "a copy did not end in time")) {
                continue;
            }
            const DWORD code = copy->ExitCode();
            normal += code == kExitNormal;
            refused += code == kExitAnotherInstance;
            other += code != kExitNormal && code != kExitAnotherInstance;
            checks.Expect(ProgramWindowsOf(copy->Id()).empty(), "a copy left a window");
        }
        checks.Expect(normal == 1 && refused == kRaceCopies - 1 && other == 0,
                      "%d exited 0, %d exited 1, %d otherwise; expected 1, %d, 0", normal, refused, other, kRaceCopies - 1);
        checks.Expect(RunningCopies(programs.tolvane) == 0, "copies still running");
        ExpectTree(checks, WithPortValueOff(before));
    }
    return checks.Failures();
}

int CrashSafety(const Programs& programs) {
    Checks checks("crash");
    checks.Case("killed during its wait: the value is already written, the next start runs normally");
    PrepareDriverWithPorts();
    const RegistrySnapshot before = SnapshotServiceTree();
    {
        ChildProcess victim(programs.tolvane);
        bool killed = false;
        WatchHooks hooks;
        hooks.onWorker = [&](ChildProcess& child, const WindowFacts&) {
            // The worker answers: its initialisation, and so the write, has
            // run. Check the value, then end the process hard.
            ExpectTree(checks, WithPortValueOff(before));
            killed = child.Terminate(kKilledExitCode);
        };
        const RunRecord run = Watch(victim, hooks);
        checks.Expect(killed && run.exitCode == kKilledExitCode, "the copy was not killed during its wait (exit %lu)", run.exitCode);
    }
    PrepareDriverWithPorts();
    const RegistrySnapshot again = SnapshotServiceTree();
    const RunRecord next = RunAndWatch(programs.tolvane);
    ExpectQuietNormalRun(checks, next);
    ExpectTree(checks, WithPortValueOff(again));
    return checks.Failures();
}

int SquattedName(const Programs& programs) {
    Checks checks("squatted");
    checks.Case("an event holds the name \"Tolvane\": no guard, the run completes normally");
    PrepareDriverWithPorts();
    const RegistrySnapshot before = SnapshotServiceTree();
    const HANDLE squatter = ::CreateEventW(nullptr, TRUE, FALSE, kInstanceMutexName);
    checks.Expect(squatter != nullptr, "could not create the event");
    const RunRecord run = RunAndWatch(programs.tolvane);
    ExpectQuietNormalRun(checks, run);
    ExpectTree(checks, WithPortValueOff(before));
    // Unguarded means unguarded: a second copy beside it runs too.
    checks.Case("with the name squatted, two quick starts both run");
    {
        PrepareDriverWithPorts();
        ChildProcess first(programs.tolvane);
        ChildProcess second(programs.tolvane);
        const bool ended = first.WaitForExit(kRunDeadlineMs) && second.WaitForExit(kRunDeadlineMs);
        checks.Expect(ended && first.ExitCode() == kExitNormal && second.ExitCode() == kExitNormal,
                      "exit codes %lu and %lu, expected 0 and 0", first.ExitCode(), second.ExitCode());
    }
    if (squatter != nullptr) {
        ::CloseHandle(squatter);
    }
    return checks.Failures();
}

int Soak(const Programs& programs) {
    Checks checks("soak");
    checks.Case(std::to_string(kSoakRuns) + " runs in a row: each exits 0, writes the value, leaves nothing behind");
    int failedRuns = 0;
    for (int run = 1; run <= kSoakRuns; ++run) {
        PrepareDriverWithPorts();
        const RegistrySnapshot before = SnapshotServiceTree();
        const RunRecord record = RunAndWatch(programs.tolvane);
        const auto differences = DescribeDifferences(WithPortValueOff(before), SnapshotServiceTree());
        const bool ok = record.ended && record.exitCode == kExitNormal && record.boxesSeen.empty() &&
                        record.windowsLeftAfterExit.empty() && differences.empty() && RunningCopies(programs.tolvane) == 0;
        failedRuns += !ok;
        checks.Expect(ok, "run %d: exit %lu, %zu box(es), %zu window(s) left, %zu registry difference(s)", run, record.exitCode,
                      record.boxesSeen.size(), record.windowsLeftAfterExit.size(), differences.size());
    }
    std::printf("  %d of %d runs clean\n", kSoakRuns - failedRuns, kSoakRuns);
    return checks.Failures();
}

// --- not a test: shows the real warning box for a screenshot ---

constexpr DWORD kHoldForScreenshotMs = 6000;

int HoldBoxForScreenshot(const Programs& programs) {
    Checks checks("hold-box");
    checks.Case("show the warning box of a refused write and hold it open");
    PrepareDriverWithPorts();
    bool shown = false;
    {
        ScopedKeySecurity security(kDeviceKeyPath, kReadOnlyAcl);
        WatchHooks hooks;
        hooks.onBox = [&](ChildProcess&, const WindowFacts& box) {
            RECT rect = {};
            ::GetWindowRect(box.hwnd, &rect);
            std::printf("BOX %ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
            std::fflush(stdout);
            shown = true;
            ::Sleep(kHoldForScreenshotMs);
            DismissBox(box.hwnd);
        };
        RunAndWatch(programs.tolvane, hooks);
    }
    checks.Expect(shown, "no box was shown");
    return checks.Failures();
}

struct Group {
    const wchar_t* name;
    int (*run)(const Programs&);
};

constexpr Group kGroups[] = {
    {L"registry", RegistryStates},
    {L"refused", RefusedAccess},
    {L"timing", DelayAfterBox},
    {L"window", WorkerWindow},
    {L"calls", CallOrder},
    {L"dll_search", DllSearch},
    {L"instance", SingleInstance},
    {L"failures", InjectedFailures},
    {L"race", StartupRace},
    {L"crash", CrashSafety},
    {L"squatted", SquattedName},
    {L"soak", Soak},
    {L"hold-box", HoldBoxForScreenshot},
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: tolvane_harness <group> <probe host> <tolvane.exe> [no-template twin]"
                             " [failing-timer twin] [no-text-memory twin] [old-loader twin] [planted dll]\n");
        return 100;
    }
    const auto optional = [&](int index) { return std::wstring(argc > index ? argv[index] : L""); };
    const Programs programs{argv[2], argv[3], optional(4), optional(5), optional(6), optional(7), optional(8)};
    for (const Group& group : kGroups) {
        if (std::wcscmp(group.name, argv[1]) == 0) {
            const int failures = group.run(programs);
            DeleteServiceTree();
            std::printf("%s: %d failed check(s)\n", failures ? "FAILED" : "PASSED", failures);
            return failures;
        }
    }
    std::fprintf(stderr, "unknown group\n");
    return 100;
}
