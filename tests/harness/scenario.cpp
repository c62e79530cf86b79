#include "tests/harness/scenario.h"

#include <algorithm>
#include <cstdio>


namespace {

bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(ToWindowsPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The tests folder's programs, one row each, so that no file lands in
// another's field.
const struct {
    std::wstring Programs::*path;
    const wchar_t* file;
} kTestsFolder[] = {
#define TOLVANE_PROGRAM_ROW(field, file) {&Programs::field, file},
    TOLVANE_TESTS_FOLDER_PROGRAMS(TOLVANE_PROGRAM_ROW)
#undef TOLVANE_PROGRAM_ROW
};

}  // namespace

bool FindPrograms(const std::wstring& buildFolder, const std::wstring& product, Programs& programs, std::wstring& missing) {
    programs = Programs{};
    programs.tolvane = product.empty() ? buildFolder + L"/tolvane.exe" : product;
    for (const auto& program : kTestsFolder) {
        programs.*program.path = buildFolder + L"/tests/" + program.file;
    }
    if (!Exists(programs.tolvane)) {
        missing = programs.tolvane;
        return false;
    }
    for (const auto& program : kTestsFolder) {
        if (!Exists(programs.*program.path)) {
            missing = programs.*program.path;
            return false;
        }
    }
    return true;
}

namespace {

// Values of the other ports beside the one Tolvane writes, which a run
// must leave alone. None may be the port's own value: the fixture would
// then set it twice, and a write to a neighbour would pass unseen.
constexpr const wchar_t* kNeighbourPortValueNames[] = {L"Controller0Phy0ANEnable", L"Controller0Phy2ANEnable",
                                                       L"Controller1Phy1ANEnable"};

constexpr bool SameText(const wchar_t* a, const wchar_t* b) {
    return *a == *b && (*a == L'\0' || SameText(a + 1, b + 1));
}

constexpr bool NoNeighbourIsThePort() {
    for (const wchar_t* name : kNeighbourPortValueNames) {
        if (SameText(name, kPortValueName)) {
            return false;
        }
    }
    return true;
}
static_assert(NoNeighbourIsThePort(), "a neighbouring port's value has the name of the port's own");

}  // namespace

// The driver installed, its device key holding a few port values.
void PrepareDriverWithPorts() {
    DeleteServiceTree();
    SetValue(kServiceKeyPath, L"Start", REG_DWORD, DwordValue(0).data);
    SetValue(kDeviceKeyPath, kPortValueName, REG_DWORD, DwordValue(1).data);
    for (const wchar_t* neighbour : kNeighbourPortValueNames) {
        SetValue(kDeviceKeyPath, neighbour, REG_DWORD, DwordValue(1).data);
    }
    SetValue(kParametersKeyPath, L"BusType", REG_DWORD, DwordValue(8).data);
    SetValue((std::wstring(kDeviceKeyPath) + L"\\Port1").c_str(), kPortValueName, REG_DWORD, DwordValue(1).data);
}

RunRecord ProbedProgram::Watch(const WatchHooks& hooks) {
    RunRecord record = ::Watch(child, hooks);
    record.windowsLeftAtExit = probe.WindowsLeftAtExit(child.Id());
    return record;
}

RunRecord RunAndWatch(const Programs& programs, const std::wstring& exe, const WatchHooks& hooks) {
    ProbedProgram program(programs, exe);
    return program.Watch(hooks);
}

double AtOnceLimitMs(const Programs& programs) {
    PrepareDriverWithPorts();
    const RunRecord normal = RunAndWatch(programs, programs.tolvane);
    const double limit = normal.ended ? normal.lifetimeMs - kCloseDelayMs / 2 : kAtOnceMs;
    std::printf("  a normal run took %.0f ms here: \"at once\" is under %.0f ms\n", normal.lifetimeMs, std::max(kAtOnceMs, limit));
    return std::max(kAtOnceMs, limit);
}

RegistrySnapshot WithPortValueOff(RegistrySnapshot snapshot) {
    snapshot[SnapshotEntryName(kDeviceKeyPath, kPortValueName)] = DwordValue(0);
    return snapshot;
}

SquattedInstanceName::SquattedInstanceName()
    : m_event(::CreateEventW(nullptr, TRUE, FALSE, kInstanceMutexName)), m_error(::GetLastError()) {}

bool SquattedInstanceName::Holds(Checks& checks) const {
    return checks.Expect(m_event.Valid(), "the case did not hold: no event could squat the name (error %lu)", m_error);
}

void ExpectNoWindowLeft(Checks& checks, const RunRecord& run) {
    checks.Expect(run.windowsLeftAtExit == 0, "%d window(s) left as the process ended (%d: not seen)", run.windowsLeftAtExit,
                  kWindowsLeftUnknown);
}

void ExpectQuietNormalRun(Checks& checks, const RunRecord& run) {
    std::printf("  ran %.0f ms\n", run.lifetimeMs);
    checks.Expect(run.started, "the program did not start");
    checks.Expect(run.ended, "the program did not end within %lu ms", kRunDeadlineMs);
    checks.Expect(run.exitCode == kExitNormal, "exit code %lu, expected %lu", run.exitCode, kExitNormal);
    checks.Expect(run.boxesSeen.empty(), "%zu message box(es) shown, expected none", run.boxesSeen.size());
    checks.Expect(!run.anyWindowEverVisible, "a window became visible");
    ExpectNoWindowLeft(checks, run);
}

namespace {

std::vector<std::string> Differences(const std::function<void()>& prepare, TreeAfter after, const std::function<void()>& act) {
    prepare();
    const RegistrySnapshot before = SnapshotServiceTree();
    act();
    return DescribeDifferences(after == TreeAfter::PortValueOff ? WithPortValueOff(before) : before, SnapshotServiceTree());
}

}  // namespace

void RunScenario(Checks& checks, const std::function<void()>& prepare, TreeAfter after, const std::function<void()>& act) {
    for (const auto& line : Differences(prepare, after, act)) {
        checks.Expect(false, "registry: %s", line.c_str());
    }
}

void RunScenario(Checks& checks, TreeAfter after, const std::function<void()>& act) {
    RunScenario(checks, PrepareDriverWithPorts, after, act);
}

std::vector<std::string> ScenarioDifferences(TreeAfter after, const std::function<void()>& act) {
    return Differences(PrepareDriverWithPorts, after, act);
}
