// Under load: starts that race, a crash during the wait, a squatted name,
// and many runs in a row.

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/harness/groups.h"

namespace {

constexpr int kRaceCopies = 10;
constexpr int kRaceRounds = 3;
constexpr int kSoakRuns = 30;

}  // namespace

int StartupRace(const Programs& programs) {
    Checks checks("race");
    for (int round = 1; round <= kRaceRounds; ++round) {
        checks.Case("round " + std::to_string(round) + ": " + std::to_string(kRaceCopies) + " copies at once, one runs");
        RunScenario(checks, TreeAfter::PortValueOff, [&] {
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
            }
            checks.Expect(normal == 1 && refused == kRaceCopies - 1 && other == 0,
                          "%d exited normally, %d as another copy ran, %d otherwise; expected 1, %d, 0", normal, refused, other,
                          kRaceCopies - 1);
        });
    }
    return checks.Failures();
}

int CrashSafety(const Programs& programs) {
    Checks checks("crash");
    checks.Case("killed during its wait: the value is already written, the next start runs normally");
    // Killed once the worker answers: its initialisation, and so the write,
    // has run; the tree is compared after the kill.
    RunScenario(checks, TreeAfter::PortValueOff, [&] {
        ChildProcess victim(programs.tolvane);
        bool killed = false;
        WatchHooks hooks;
        hooks.onWorker = [&](ChildProcess& child, const WindowFacts&) { killed = child.Terminate(kKilledExitCode); };
        const RunRecord run = Watch(victim, hooks);
        // The case's premise, not a check of the program: without the kill
        // during the wait, what follows says nothing.
        if (!killed) {
            checks.Expect(false, "the case did not hold: the copy was not killed during its wait (exit %lu)", run.exitCode);
        }
    });
    RunScenario(checks, TreeAfter::PortValueOff, [&] { ExpectQuietNormalRun(checks, RunAndWatch(programs, programs.tolvane)); });
    return checks.Failures();
}

int SquattedName(const Programs& programs) {
    Checks checks("squatted");
    checks.Case("an event holds the instance name: no guard, the run completes normally");
    const HANDLE squatter = ::CreateEventW(nullptr, TRUE, FALSE, kInstanceMutexName);
    checks.Expect(squatter != nullptr, "could not create the event");
    RunScenario(checks, TreeAfter::PortValueOff, [&] { ExpectQuietNormalRun(checks, RunAndWatch(programs, programs.tolvane)); });
    // Unguarded means unguarded: a second copy beside it runs too.
    checks.Case("with the name squatted, two quick starts both run");
    RunScenario(checks, TreeAfter::PortValueOff, [&] {
        ChildProcess first(programs.tolvane);
        ChildProcess second(programs.tolvane);
        const bool ended = first.WaitForExit(kRunDeadlineMs) && second.WaitForExit(kRunDeadlineMs);
        checks.Expect(ended && first.ExitCode() == kExitNormal && second.ExitCode() == kExitNormal,
                      "exit codes %lu and %lu, expected %lu for both", first.ExitCode(), second.ExitCode(), kExitNormal);
    });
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
        RunRecord record;
        const auto differences =
            ScenarioDifferences(TreeAfter::PortValueOff, [&] { record = RunAndWatch(programs, programs.tolvane); });
        const bool ok = record.ended && record.exitCode == kExitNormal && record.boxesSeen.empty() &&
                        record.windowsLeftAtExit == 0 && differences.empty();
        failedRuns += !ok;
        checks.Expect(ok, "run %d: exit %lu, %zu box(es), %d window(s) left as it ended, %zu registry difference(s)", run,
                      record.exitCode, record.boxesSeen.size(), record.windowsLeftAtExit, differences.size());
    }
    std::printf("  %d of %d runs clean\n", kSoakRuns - failedRuns, kSoakRuns);
    return checks.Failures();
}
