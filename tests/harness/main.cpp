// Drives the real program under Wine: prepares the driver's registry keys,
// starts the exe, watches its windows, answers its box, and checks the
// registry, the exit code and the timing afterwards.
//
//   tolvane_harness <group> <lane build folder> [<exe to run as tolvane.exe>]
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

// The groups by name: the rows of tests/harness/groups.cmake, and the one
// that only holds the box open for scripts/screenshot.sh.
struct Group {
    const wchar_t* name;
    int (*run)(const Programs&);
};

constexpr Group kGroups[] = {
#define TOLVANE_GROUP_ROW(name, function) {name, function},
    TOLVANE_BEHAVIOUR_GROUPS(TOLVANE_GROUP_ROW)
#undef TOLVANE_GROUP_ROW
    {L"hold-box", HoldBoxForScreenshot},
};

const Group* FindGroup(const wchar_t* name) {
    for (const Group& group : kGroups) {
        if (std::wcscmp(group.name, name) == 0) {
            return &group;
        }
    }
    return nullptr;
}

}  // namespace

// Declared like every function of the harness outside a namespace
// (-Wmissing-declarations), though only the C runtime calls it.
int wmain(int argc, wchar_t** argv);

int wmain(int argc, wchar_t** argv) {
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
