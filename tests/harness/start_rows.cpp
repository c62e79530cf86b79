// Several starts of the program, one table for the groups that start more
// than one copy, or end one early: how many copies start at once, whether
// an event squats the instance name first, how many must run, how the last
// copy ends, and how many rounds of that the row plays. Each group runs its
// own rows.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/harness/groups.h"

namespace {

enum class LastCopy { EndsByItself, KilledDuringWait };

struct StartRow {
    const char* group;
    const char* name;
    bool squatted;  // an event holds the instance name, so there is no guard
    int copies;     // created suspended, released together
    int running;    // copies that must run; the others end as another copy runs
    LastCopy last;
    int rounds;     // played again from the start, each a case of its own
};

constexpr int kRaceCopies = 10;
constexpr int kRaceRounds = 3;

const StartRow kStartRows[] = {
    {"instance", "two starts at once: one runs, the other ends as another copy runs", false, 2, 1, LastCopy::EndsByItself, 1},
    {"race", "10 copies at once: one runs", false, kRaceCopies, 1, LastCopy::EndsByItself, kRaceRounds},
    {"squatted", "with the name squatted, two starts at once both run", true, 2, 2, LastCopy::EndsByItself, 1},
    // Killed once the worker answers: its initialisation, and so the write,
    // has run; the tree is compared after the kill.
    {"crash", "killed during its wait: the value is already written", false, 1, 1, LastCopy::KilledDuringWait, 1},
};

// The one copy, killed as soon as its worker answers. The kill is the
// case's premise: without it the case says nothing, and ends with that.
void KillDuringWait(Checks& checks, const Programs& programs) {
    ChildProcess victim(programs.tolvane);
    bool killed = false;
    WatchHooks hooks;
    hooks.onWorker = [&](ChildProcess& child, const WindowFacts&) { killed = child.Terminate(kKilledExitCode); };
    const RunRecord run = Watch(victim, hooks);
    if (!killed) {
        checks.Expect(false, "the case did not hold: the copy was not killed during its wait (exit %lu)", run.exitCode);
    }
}

void ExpectCopiesEnd(Checks& checks, const Programs& programs, const StartRow& row) {
    std::vector<std::unique_ptr<ChildProcess>> copies;
    for (int copy = 0; copy < row.copies; ++copy) {
        copies.push_back(std::make_unique<ChildProcess>(programs.tolvane, ChildProcess::kSuspended));
    }
    for (auto& copy : copies) {
        copy->Resume();
    }
    int running = 0, refused = 0, other = 0;
    for (auto& copy : copies) {
        if (!checks.Expect(copy->WaitForExit(kRunDeadlineMs), "a copy did not end in time")) {
            continue;
        }
        const DWORD code = copy->ExitCode();
        running += code == kExitNormal;
        refused += code == kExitAnotherInstance;
        other += code != kExitNormal && code != kExitAnotherInstance;
    }
    checks.Expect(running == row.running && refused == row.copies - row.running && other == 0,
                  "%d exited normally, %d as another copy ran, %d otherwise; expected %d, %d, 0", running, refused, other,
                  row.running, row.copies - row.running);
}

}  // namespace

void RunStartRows(Checks& checks, const Programs& programs, const char* group) {
    for (const StartRow& row : kStartRows) {
        if (std::string(row.group) != group) {
            continue;
        }
        for (int round = 1; round <= row.rounds; ++round) {
            checks.Case(row.rounds == 1 ? std::string(row.name)
                                        : std::string(row.name) + " (round " + std::to_string(round) + " of " +
                                              std::to_string(row.rounds) + ")");
            std::optional<SquattedInstanceName> squatter;
            if (row.squatted && !squatter.emplace().Holds(checks)) {
                continue;
            }
            RunScenario(checks, TreeAfter::PortValueOff, [&] {
                if (row.last == LastCopy::KilledDuringWait) {
                    KillDuringWait(checks, programs);
                } else {
                    ExpectCopiesEnd(checks, programs, row);
                }
            });
        }
    }
}
