// What every behaviour group shares: the lane's programs, the driver's keys
// as the scenarios prepare them, the sequence of one scenario, and the
// checks of a normal run.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/common/timing.h"
#include "tests/common/check.h"
#include "tests/common/unique_handle.h"
#include "tests/common/process_watch.h"
#include "tests/common/product_facts.h"
#include "tests/common/registry_fixture.h"
#include "tests/harness/probe_client.h"
#include "tolvane_harness_tables.h"

// For a whole process's run time, which a loaded machine stretches a lot.
constexpr double kCloseDelaySlackMs = 8000;
// For the delay measured inside one run (from the box's dismissal, or the
// worker's first answer, to the worker's destruction), kDelayToleranceMs:
// the harness sees both ends within a few polls even on a loaded machine.
// A copy that ends "at once" ends well before the designed delay: within
// this on an idle machine, and see AtOnceLimitMs for a loaded one.
constexpr double kAtOnceMs = 1500;
constexpr DWORD kHoldBoxMs = 1000;
constexpr UINT_PTR kForeignTimerId = 2;
constexpr UINT kKilledExitCode = 9;

// Access lists for the device key (SDDL): reading only, and nothing at all.
constexpr wchar_t kReadOnlyAcl[] = L"D:P(A;OICI;KR;;;WD)";
constexpr wchar_t kNoAccessAcl[] = L"D:P";
// The owner of a key keeps the right to read and change its access list,
// so an open with the default (maximum) access still succeeds for it. A key
// owned by SYSTEM with an empty list refuses the open itself.
constexpr wchar_t kSystemOwner[] = L"O:SY";

// The lane's programs, all built for its target: tolvane.exe (or the copy
// the harness was given in its place) and, in its tests folder, the probe
// host, the test builds, each named as its CMake target, and the DLL to
// plant.
struct Programs {
    std::wstring tolvane;
    // One field for each program that CMake builds into the tests folder.
#define TOLVANE_PROGRAM_FIELD(field, file) std::wstring field;
    TOLVANE_TESTS_FOLDER_PROGRAMS(TOLVANE_PROGRAM_FIELD)
#undef TOLVANE_PROGRAM_FIELD
};

// The lane's programs in its build folder, or `product` in tolvane.exe's
// place when given. False, naming the first one that is missing, when any
// is.
bool FindPrograms(const std::wstring& buildFolder, const std::wstring& product, Programs& programs, std::wstring& missing);

// The driver installed, its device key holding a few port values.
void PrepareDriverWithPorts();

// A program started with the probe hooked onto its UI thread before its
// first instruction, so that every window it makes can be asked, and what
// it leaves as it ends is seen.
struct ProbedProgram {
    ProbedProgram(const Programs& programs, const std::wstring& exe)
        : child(exe, ChildProcess::kSuspended), probe(programs.probeHost, child.ThreadId()) {
        child.Resume();
    }
    // Watches it to its end.
    RunRecord Watch(const WatchHooks& hooks = {});
    ChildProcess child;
    Probe probe;
};

// One run of `exe` (tolvane.exe or a test build), probed and watched.
RunRecord RunAndWatch(const Programs& programs, const std::wstring& exe, const WatchHooks& hooks = {});
// How long a copy that ends "at once" may live on this machine now: a
// normal run of the lane's program is timed, and a copy that never waits
// for its window's timer ends at least half the close delay sooner than
// that, however slowly the machine starts processes; kAtOnceMs at least.
// Leaves the driver's tree as the normal run does.
double AtOnceLimitMs(const Programs& programs);

RegistrySnapshot WithPortValueOff(RegistrySnapshot snapshot);
// The probe saw no window left as the process ended.
void ExpectNoWindowLeft(Checks& checks, const RunRecord& run);
// Exit 0, no box, nothing visible, nothing left.
void ExpectQuietNormalRun(Checks& checks, const RunRecord& run);

// An event holding the instance name, as another kind of object might: the
// program then finds no guard. Held until destruction.
class SquattedInstanceName {
public:
    SquattedInstanceName();
    SquattedInstanceName(const SquattedInstanceName&) = delete;
    SquattedInstanceName& operator=(const SquattedInstanceName&) = delete;
    // Whether the name is squatted; if not, fails the case, which then
    // says nothing.
    bool Holds(Checks& checks) const;

private:
    const KernelObject m_event;
    const DWORD m_error;
};

// What the driver's subtree must be after a scenario's run.
enum class TreeAfter { Unchanged, PortValueOff };

// One scenario: `prepare` the driver's keys, take the whole subtree, `act`
// (run the program, with the scenario's own checks), and compare the
// subtree with what `after` says, one failure per difference.
void RunScenario(Checks& checks, const std::function<void()>& prepare, TreeAfter after, const std::function<void()>& act);
// The same on the driver with its ports (PrepareDriverWithPorts).
void RunScenario(Checks& checks, TreeAfter after, const std::function<void()>& act);
// The same on the driver with its ports, returning the differences instead,
// for a caller that counts them.
std::vector<std::string> ScenarioDifferences(TreeAfter after, const std::function<void()>& act);

