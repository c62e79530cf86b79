// Drives the real program under Wine: prepares the driver's registry keys,
// starts the exe, watches its windows, answers its box, and checks the
// registry, the exit code and the timing afterwards.
//
//   tolvane_harness <group> <lane build folder> [<exe to run as tolvane.exe>]
//   tolvane_harness --list      the groups that are tests, one a line
//
// The build folder holds the lane's tolvane.exe and, in tests/, its test
// builds, probe host and planted DLL, all built for the same target. A
// third argument runs another copy of the product (the signed one) in
// tolvane.exe's place. Each group is one table of cases; the exit code is
// the number of failed checks (0: all passed).

#include <cstdio>
#include <cwchar>

#include "tests/harness/groups.h"

namespace {

struct Group {
    const wchar_t* name;
    int (*run)(const Programs&);
    bool test;  // run by ctest; CMake and docs/tests.md list it too (the harness.group_list test)
};

constexpr Group kGroups[] = {
    {L"registry", RegistryStates, true},
    {L"refused", RefusedAccess, true},
    {L"timing", DelayAfterBox, true},
    {L"window", WorkerWindow, true},
    {L"calls", CallOrder, true},
    {L"dll_search", DllSearch, true},
    {L"instance", SingleInstance, true},
    {L"failures", InjectedFailures, true},
    {L"race", StartupRace, true},
    {L"crash", CrashSafety, true},
    {L"squatted", SquattedName, true},
    {L"soak", Soak, true},
    {L"hold-box", HoldBoxForScreenshot, false},  // for scripts/screenshot.sh
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wcscmp(argv[1], L"--list") == 0) {
        for (const Group& group : kGroups) {
            if (group.test) {
                std::printf("%s\n", Narrow(group.name).c_str());
            }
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
    for (const Group& group : kGroups) {
        if (std::wcscmp(group.name, argv[1]) == 0) {
            const int failures = group.run(programs);
            DeleteServiceTree();
            return Finish(failures);
        }
    }
    std::fprintf(stderr, "tolvane_harness: unknown group %s\n", Narrow(argv[1]).c_str());
    return kExitUsage;
}
