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

namespace {

constexpr Target kTargets[] = {
    {"x86", IMAGE_FILE_MACHINE_I386, IMAGE_NT_OPTIONAL_HDR32_MAGIC, {"NO_SEH", IMAGE_DLLCHARACTERISTICS_NO_SEH}},
    {"amd64", IMAGE_FILE_MACHINE_AMD64, IMAGE_NT_OPTIONAL_HDR64_MAGIC, {"HIGH_ENTROPY_VA", IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA}},
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: tolvane_check_exe <tolvane.exe> x86|amd64\n");
        return kExitUsage;
    }
    const Target* target = nullptr;
    for (const auto& candidate : kTargets) {
        if (Narrow(argv[2]) == candidate.architecture) {
            target = &candidate;
        }
    }
    if (target == nullptr) {
        std::fprintf(stderr, "unknown target\n");
        return kExitUsage;
    }
    const std::wstring path = ToWindowsPath(argv[1]);

    Checks checks(target->architecture);
    checks.Case("PE header");
    PeFacts pe;
    std::string error;
    const bool read = ReadPeFile(path, pe, error);  // before its message reads the error
    const bool readable = checks.Expect(read, "cannot read the PE file: %s", error.c_str());
    if (readable) {
        CheckHeader(checks, pe, *target);
    }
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
