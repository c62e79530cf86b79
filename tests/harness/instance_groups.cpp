// One copy at a time: the guard, two quick starts, a start after a copy
// ended; and test builds with one piece made to fail.

#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/common/unique_handle.h"
#include "tests/harness/groups.h"

int SingleInstance(const Programs& programs) {
    Checks checks("instance");
    const double atOnceMs = AtOnceLimitMs(programs);

    checks.Case("name already held: ends at once as another copy runs, no window, registry untouched");
    RunScenario(checks, TreeAfter::Unchanged, [&] {
        // A mutex of the program's name, held by the harness like a running copy.
        const KernelObject held(::CreateMutexW(nullptr, FALSE, kInstanceMutexName));
        checks.Expect(held.Valid(), "could not create the mutex");
        const RunRecord run = RunAndWatch(programs, programs.tolvane);
        checks.Expect(run.ended && run.exitCode == kExitAnotherInstance, "exit code %lu, expected %lu", run.exitCode, kExitAnotherInstance);
        checks.Expect(run.windowsSeen.empty(), "%zu window(s) seen, expected none", run.windowsSeen.size());
        checks.Expect(run.lifetimeMs < atOnceMs, "took %.0f ms, expected to end at once (under %.0f ms)", run.lifetimeMs, atOnceMs);
    });

    // The guard is the open handle, not ownership: a copy that kept the
    // mutex owned would still keep others out, but is not what was built.
    checks.Case("while a copy runs, its mutex is released: another process can take it");
    RunScenario(checks, TreeAfter::PortValueOff, [&] {
        bool checked = false;
        WatchHooks hooks;
        hooks.onWorker = [&](ChildProcess&, const WindowFacts&) {
            const KernelObject mutex(::OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, kInstanceMutexName));
            checked = checks.Expect(mutex.Valid(), "no mutex \"%ls\" while the copy runs (error %lu)", kInstanceMutexName, ::GetLastError());
            if (mutex.Valid()) {
                const DWORD wait = ::WaitForSingleObject(mutex.Get(), 0);
                checks.Expect(wait == WAIT_OBJECT_0, "the mutex could not be taken (wait result %lu): the copy still owns it", wait);
                if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
                    ::ReleaseMutex(mutex.Get());
                }
            }
        };
        const RunRecord run = RunAndWatch(programs, programs.tolvane, hooks);
        checks.Expect(checked, "no worker window was seen");
        ExpectQuietNormalRun(checks, run);
    });

    RunStartRows(checks, programs, "instance");

    checks.Case("start after the previous copy ended: runs normally");
    {
        PrepareDriverWithPorts();
        const RunRecord earlier = RunAndWatch(programs, programs.tolvane);
        checks.Expect(earlier.ended && earlier.exitCode == kExitNormal, "first run: exit code %lu", earlier.exitCode);
        RunScenario(checks, TreeAfter::PortValueOff, [&] { ExpectQuietNormalRun(checks, RunAndWatch(programs, programs.tolvane)); });
    }
    return checks.Failures();
}

namespace {

// What the harness sees of a test build's windows.
enum class Windows {
    NoneMade,  // none ever seen (and so none counted at the end: no loop ran)
    NoneLeft,  // none left as the process ended
    OneLeft,   // the worker left as the process ended
};

// The test builds, each with one piece made to fail: the registry after the
// run, the exit code, whether it ends at once (well before the delay), the
// warning boxes it shows, and the windows it leaves. No build shows a window
// of its own.
struct TestBuildRow {
    const char* name;
    std::wstring Programs::*build;
    TreeAfter tree;
    DWORD exitCode;
    bool atOnce;
    size_t warningBoxes;
    Windows windows;
};

const TestBuildRow kTestBuildRows[] = {
    {"no worker template: ends at once as without a window, no window, nothing written", &Programs::noTemplate,
     TreeAfter::Unchanged, kExitWorkerNotCreated, true, 0, Windows::NoneMade},
    {"timer cannot start: window closed at once, value written, a normal exit", &Programs::failingTimer,
     TreeAfter::PortValueOff, kExitNormal, true, 0, Windows::NoneLeft},
    // An empty name would write the key's default value instead.
    {"value name cannot be built: nothing written, the warning box, a normal exit", &Programs::noTextMemory,
     TreeAfter::Unchanged, kExitNormal, false, 1, Windows::NoneLeft},
    // What every normal run is held to: no window left as the process ends.
    // After the end there is none to see, so only the probe inside can
    // tell; this build shows that it does.
    {"ends before destroying its window: the window is seen left as the process ends", &Programs::windowLeft,
     TreeAfter::PortValueOff, kExitNormal, false, 0, Windows::OneLeft},
};

void ExpectTestBuildRun(Checks& checks, const TestBuildRow& row, const RunRecord& run, double atOnceMs) {
    std::printf("  ran %.0f ms\n", run.lifetimeMs);
    checks.Expect(run.ended, "did not end within %lu ms", kRunDeadlineMs);
    checks.Expect(run.exitCode == row.exitCode, "exit code %lu, expected %lu", run.exitCode, row.exitCode);
    if (row.atOnce) {
        checks.Expect(run.lifetimeMs < atOnceMs, "took %.0f ms, expected to end at once (under %.0f ms)", run.lifetimeMs, atOnceMs);
    }
    checks.Expect(run.boxesSeen.size() == row.warningBoxes, "%zu box(es) shown, expected %zu", run.boxesSeen.size(),
                  row.warningBoxes);
    for (const WindowFacts& box : run.boxesSeen) {
        checks.Expect(box.title == kWarningCaption, "box caption \"%s\"", Narrow(box.title).c_str());
    }
    checks.Expect(!run.anyWindowEverVisible, "a window became visible");
    switch (row.windows) {
    case Windows::NoneMade:
        checks.Expect(run.windowsSeen.empty(), "%zu window(s) seen, expected none", run.windowsSeen.size());
        break;
    case Windows::NoneLeft:
        ExpectNoWindowLeft(checks, run);
        break;
    case Windows::OneLeft:
        checks.Expect(run.windowsLeftAtExit == 1, "%d window(s) seen left as the process ended, expected the worker (%d: not seen)",
                      run.windowsLeftAtExit, kWindowsLeftUnknown);
        break;
    }
}

}  // namespace

int InjectedFailures(const Programs& programs) {
    Checks checks("failures");
    const double atOnceMs = AtOnceLimitMs(programs);
    for (const TestBuildRow& row : kTestBuildRows) {
        checks.Case(row.name);
        RunScenario(checks, row.tree, [&] { ExpectTestBuildRun(checks, row, RunAndWatch(programs, programs.*row.build), atOnceMs); });
    }
    return checks.Failures();
}
