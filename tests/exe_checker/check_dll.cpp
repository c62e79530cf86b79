// Reads the package's custom actions (tolvane_setting.dll) as the exe checker
// reads the exe, and compares it with the shape it must have: the exe's
// hardening and Windows version, and a DLL of its job's size, which imports
// system DLLs only and carries none of the C++ runtime.
//
//   tolvane_check_dll <tolvane_setting.dll> x86|amd64
//
// Exit code: the number of failed checks.

#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/exe_checker/exe_checks.h"

int wmain(int argc, wchar_t** argv) {
    const Target* target = argc == 3 ? FindTarget(Narrow(argv[2])) : nullptr;
    if (target == nullptr) {
        std::fprintf(stderr, "usage: tolvane_check_dll <tolvane_setting.dll> x86|amd64\n");
        return kExitUsage;
    }
    const std::wstring path = ToWindowsPath(argv[1]);
    Checks checks(target->architecture);
    PeFacts pe;
    if (ReadAndCheckHeader(checks, path, *target, ImageKind::CustomActions, pe)) {
        CheckCustomActionsImage(checks, pe, path);
    }
    return Finish(checks);
}
