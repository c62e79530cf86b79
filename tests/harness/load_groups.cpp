// Under load: starts that race, a crash during the wait, a squatted name
// (their starts are rows of start_rows.cpp), and many runs in a row.

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "tests/harness/groups.h"

namespace {

constexpr int kSoakRuns = 30;

}  // namespace

int StartupRace(const Programs& programs) {
    Checks checks("race");
    RunStartRows(checks, programs, "race");
    return checks.Failures();
}

int CrashSafety(const Programs& programs) {
    Checks checks("crash");
    RunStartRows(checks, programs, "crash");
    checks.Case("after the kill, the next start runs normally");
    RunScenario(checks, TreeAfter::PortValueOff, [&] { ExpectQuietNormalRun(checks, RunAndWatch(programs, programs.tolvane)); });
    return checks.Failures();
}

int SquattedName(const Programs& programs) {
    Checks checks("squatted");
    checks.Case("an event holds the instance name: no guard, the run completes normally");
    {
        const SquattedInstanceName squatter;
        if (squatter.Holds(checks)) {
            RunScenario(checks, TreeAfter::PortValueOff, [&] { ExpectQuietNormalRun(checks, RunAndWatch(programs, programs.tolvane)); });
        }
    }
    // Unguarded means unguarded: a second copy beside it runs too.
    RunStartRows(checks, programs, "squatted");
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
        checks.Expect(ok, "run %d: %s, exit %lu, %zu box(es), %d window(s) left as it ended, %zu registry difference(s)", run,
                      record.ended ? "ended" : "killed at the deadline", record.exitCode, record.boxesSeen.size(),
                      record.windowsLeftAtExit, differences.size());
        for (const auto& line : differences) {
            std::printf("    registry: %s\n", line.c_str());
        }
    }
    std::printf("  %d of %d runs clean\n", kSoakRuns - failedRuns, kSoakRuns);
    return checks.Failures();
}
