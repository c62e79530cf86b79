// Reads a built tolvane.exe the way Windows does (as a data file, through the
// resource and version APIs) plus its PE headers, and compares everything
// with its expected shape: the target's row below, and each part's own
// tables (exe_checks.h names the parts).
//
//   tolvane_check_exe <tolvane.exe> x86|amd64
//
// x86 is the product; amd64 is the x86_64 test build, which may differ only
// in what follows from its processor. Exit code: the number of failed checks.

#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/exe_checker/exe_checks.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tolvane_check_exe <tolvane.exe> x86|amd64\n");
        return kExitUsage;
    }
    const Target* target = FindTarget(Narrow(argv[2]));
    if (target == nullptr) {
        std::fprintf(stderr, "unknown target\n");
        return kExitUsage;
    }
    const std::wstring path = ToWindowsPath(argv[1]);

    Checks checks(target->architecture);
    PeFacts pe;
    const bool readable = ReadAndCheckHeader(checks, path, *target, ImageKind::Program, pe);
    const HMODULE module = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (checks.Expect(module != nullptr, "cannot load the file as a data file (error %lu)", ::GetLastError())) {
        CheckResourceList(checks, module);
        CheckDialog(checks, module);
        CheckIcons(checks, module);
        CheckManifests(checks, module, *target);
        if (readable) {
            CheckImports(checks, pe, module, *target);
        }
        CheckVersion(checks, module, path);
        ::FreeLibrary(module);
    }
    return Finish(checks);
}
