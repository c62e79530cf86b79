// The registry write and its one warning box: what the program writes and
// what it leaves alone, refused access, the delay counted from the box's
// dismissal, and the box held open for a screenshot.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>

#include "tests/harness/groups.h"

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
        // A key created where none was is a difference of the tree.
        RunScenario(checks, test.prepare, test.expectWrite ? TreeAfter::PortValueOff : TreeAfter::Unchanged,
                    [&] { ExpectQuietNormalRun(checks, RunAndWatch(programs, programs.tolvane)); });
    }
    return checks.Failures();
}

namespace {

// Checks one warning box in place, with the in-process probe for its icon,
// then dismisses it.
void CheckWarningBox(Checks& checks, Probe& probe, const WindowFacts& box) {
    checks.Expect(box.title == kWarningCaption, "box caption \"%s\"", Narrow(box.title).c_str());
    const WindowFacts owner = ReadWindow(box.owner);
    checks.Expect(IsWorker(owner), "box owned by \"%s\" (%s), expected the worker \"%ls\"",
                  Narrow(owner.title).c_str(), Narrow(owner.className).c_str(), kWorkerTitle);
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

}  // namespace

namespace {

// One run of the product whose write is refused: the device key read-only
// for the run's length, the run watched with the hooks `setUp` gives. The
// access list is the case's premise: if it cannot be applied, the case
// ends with that failure.
RunRecord RunWithWriteRefused(Checks& checks, const Programs& programs, const std::function<void(Probe&, WatchHooks&)>& setUp) {
    const ScopedKeySecurity security(kDeviceKeyPath, kReadOnlyAcl);
    if (!security.Applied()) {
        checks.Expect(false, "the case did not hold: the read-only access list could not be applied");
        return RunRecord{};
    }
    ProbedProgram program(programs, programs.tolvane);
    WatchHooks hooks;
    setUp(program.probe, hooks);
    return program.Watch(hooks);
}

}  // namespace

int RefusedAccess(const Programs& programs) {
    Checks checks("refused");

    checks.Case("write refused (read-only access list): one warning box, exit 0");
    RunScenario(checks, TreeAfter::Unchanged, [&] {
        const RunRecord run = RunWithWriteRefused(checks, programs, [&](Probe& probe, WatchHooks& hooks) {
            hooks.onBox = [&](ChildProcess&, const WindowFacts& box) { CheckWarningBox(checks, probe, box); };
        });
        checks.Expect(run.ended && run.exitCode == kExitNormal, "exit code %lu, expected %lu", run.exitCode, kExitNormal);
        checks.Expect(run.boxesSeen.size() == 1, "%zu boxes shown, expected exactly one", run.boxesSeen.size());
        checks.Expect(!run.anyWindowEverVisible, "a window other than the box became visible");
        ExpectNoWindowLeft(checks, run);
    });

    checks.Case("open refused (owned by SYSTEM, empty access list): silent, exit 0");
    RunScenario(checks, TreeAfter::Unchanged, [&] {
        RunRecord run;
        {
            ScopedKeySecurity security(kDeviceKeyPath, (std::wstring(kSystemOwner) + kNoAccessAcl).c_str());
            checks.Expect(security.Applied(), "could not apply the empty access list");
            run = RunAndWatch(programs, programs.tolvane);
        }
        ExpectQuietNormalRun(checks, run);
    });
    return checks.Failures();
}

int DelayAfterBox(const Programs& programs) {
    Checks checks("timing");
    checks.Case("box held open: the program waits for it, then ends about 2 s after dismissal");
    // The write is refused: the tree stays as it was.
    RunScenario(checks, TreeAfter::Unchanged, [&] {
        ULONGLONG dismissedAt = 0;
        bool aliveAtDismissal = false;
        const RunRecord run = RunWithWriteRefused(checks, programs, [&](Probe&, WatchHooks& hooks) {
            hooks.onBox = [&](ChildProcess& child, const WindowFacts& box) {
                ::Sleep(kHoldBoxMs);
                aliveAtDismissal = child.IsRunning();
                dismissedAt = NowFileTime();
                DismissBox(box.hwnd);
            };
        });
        checks.Expect(run.ended && run.exitCode == kExitNormal, "exit code %lu, expected %lu", run.exitCode, kExitNormal);
        checks.Expect(dismissedAt != 0, "no box was shown");
        checks.Expect(aliveAtDismissal, "the program ended while its box was open");
        const double afterDismissal = MillisecondsBetween(dismissedAt, run.exitTime);
        checks.Expect(afterDismissal >= kCloseDelayMs, "ended %.0f ms after dismissal, expected at least %.0f", afterDismissal, kCloseDelayMs);
        const double windowAfterDismissal = MillisecondsBetween(dismissedAt, run.workerGoneAt);
        checks.Expect(run.workerGoneAt != 0 && windowAfterDismissal >= kCloseDelayMs && windowAfterDismissal <= kCloseDelayMs + kDelayToleranceMs,
                      "the worker was destroyed %.0f ms after dismissal, expected %.0f (+%.0f)", windowAfterDismissal,
                      kCloseDelayMs, kDelayToleranceMs);
        std::printf("  lifetime %.0f ms; after dismissal: worker destroyed at %.0f ms, process ended at %.0f ms\n",
                    run.lifetimeMs, windowAfterDismissal, afterDismissal);
    });
    return checks.Failures();
}

namespace {

constexpr DWORD kHoldForScreenshotMs = 6000;

}  // namespace

int HoldBoxForScreenshot(const Programs& programs) {
    Checks checks("hold-box");
    checks.Case("show the warning box of a refused write and hold it open");
    PrepareDriverWithPorts();
    bool shown = false;
    RunWithWriteRefused(checks, programs, [&](Probe&, WatchHooks& hooks) {
        hooks.onBox = [&](ChildProcess&, const WindowFacts& box) {
            RECT rect = {};
            ::GetWindowRect(box.hwnd, &rect);
            std::printf("BOX %ld %ld %ld %ld\n", rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
            std::fflush(stdout);
            shown = true;
            ::Sleep(kHoldForScreenshotMs);
            DismissBox(box.hwnd);
        };
    });
    checks.Expect(shown, "no box was shown");
    return checks.Failures();
}
