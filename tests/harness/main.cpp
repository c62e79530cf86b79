// Drives the real program under Wine: prepares the driver's registry keys,
// starts the exe, watches its windows, answers its box, and checks the
// registry, the exit code and the timing afterwards.
//
//   tolvane_harness <group> <lane build folder> [<exe to run as tolvane.exe>]
//   tolvane_harness --list      the groups that are tests (the facts' kBehaviourGroups), one a line
//   tolvane_harness --list-traced  those of them that read Wine's trace, one a line
//   tolvane_harness --list-programs  the files it needs in the tests folder, one a line
//
// The build folder holds the lane's tolvane.exe and, in tests/, its test
// builds, probe host and planted DLL, all built for the same target. A
// third argument runs another copy of the product (the signed one) in
// tolvane.exe's place. Each group is one table of cases; the exit code is
// the number of failed checks (0: all passed).

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <iterator>

#include "tests/harness/groups.h"

namespace {

// The functions of the groups, by name, and whether a group reads Wine's
// trace of the program (which its test must then send to a file:
// tests/CMakeLists.txt gives those groups one, and harness.group_list holds
// that list to this column). Which of them are tests (run by ctest, each in
// each lane) is said by the facts (kBehaviourGroups, from
// tests/facts.cmake), not here.
struct Group {
    const wchar_t* name;
    int (*run)(const Programs&);
    bool readsWineTrace;
};
constexpr bool kReadsWineTrace = true;
constexpr bool kNoWineTrace = false;

constexpr Group kGroups[] = {
    {L"registry", RegistryStates, kNoWineTrace},
    {L"refused", RefusedAccess, kNoWineTrace},
    {L"timing", DelayAfterBox, kNoWineTrace},
    {L"window", WorkerWindow, kNoWineTrace},
    {L"calls", CallOrder, kReadsWineTrace},
    {L"dll_search", DllSearch, kReadsWineTrace},
    {L"instance", SingleInstance, kNoWineTrace},
    {L"failures", InjectedFailures, kNoWineTrace},
    {L"race", StartupRace, kNoWineTrace},
    {L"crash", CrashSafety, kNoWineTrace},
    {L"squatted", SquattedName, kNoWineTrace},
    {L"soak", Soak, kNoWineTrace},
    {L"hold-box", HoldBoxForScreenshot, kNoWineTrace},
};
// Not a test: scripts/screenshot.sh holds the box open with it.
constexpr wchar_t kScreenshotGroup[] = L"hold-box";

const Group* FindGroup(const wchar_t* name) {
    for (const Group& group : kGroups) {
        if (std::wcscmp(group.name, name) == 0) {
            return &group;
        }
    }
    return nullptr;
}

// The test groups, as the facts name them, one a line; fails on a group of
// the facts with no function here, and on a function the facts do not name.
int ListTests() {
    int status = 0;
    for (const wchar_t* name : kBehaviourGroups) {
        if (FindGroup(name) != nullptr) {
            std::printf("%s\n", Narrow(name).c_str());
        } else {
            std::fprintf(stderr, "tolvane_harness: group %s of the facts has no function\n", Narrow(name).c_str());
            status = 1;
        }
    }
    for (const Group& group : kGroups) {
        const bool named = std::any_of(std::begin(kBehaviourGroups), std::end(kBehaviourGroups),
                                       [&](const wchar_t* name) { return std::wcscmp(name, group.name) == 0; });
        if (!named && std::wcscmp(group.name, kScreenshotGroup) != 0) {
            std::fprintf(stderr, "tolvane_harness: group %s is not in tests/facts.cmake\n", Narrow(group.name).c_str());
            status = 1;
        }
    }
    return status;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wcscmp(argv[1], L"--list") == 0) {
        return ListTests();
    }
    if (argc == 2 && std::wcscmp(argv[1], L"--list-traced") == 0) {
        for (const Group& group : kGroups) {
            if (group.readsWineTrace) {
                std::printf("%s\n", Narrow(group.name).c_str());
            }
        }
        return 0;
    }
    if (argc == 2 && std::wcscmp(argv[1], L"--list-programs") == 0) {
        for (const std::wstring& file : TestsFolderFiles()) {
            std::printf("%s\n", Narrow(file).c_str());
        }
        return 0;
    }
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: tolvane_harness <group> <lane build folder> [<exe to run as tolvane.exe>]\n");
        return kExitUsage;
    }
    Programs programs;
    std::wstring missing;
    if (!FindPrograms(argv[2], argc == 4 ? argv[3] : L"", programs, missing)) {
        std::fprintf(stderr, "tolvane_harness: no %s\n", Narrow(missing).c_str());
        return kExitUsage;
    }
    if (const Group* group = FindGroup(argv[1])) {
        const int failures = group->run(programs);
        DeleteServiceTree();
        return Finish(failures);
    }
    std::fprintf(stderr, "tolvane_harness: unknown group %s\n", Narrow(argv[1]).c_str());
    return kExitUsage;
}
