// The PE header and its hardening, and where each imported DLL comes from.

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <set>
#include <string>

#include "tests/exe_checker/exe_checks.h"

namespace {

// DLLs that Windows, from 6.0 on, lists under
// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\KnownDLLs: the
// loader maps them from System32 only, whatever folder the exe is in.
const std::set<std::string> kKnownDlls = {
    "ADVAPI32.DLL", "COMDLG32.DLL", "GDI32.DLL",    "IMAGEHLP.DLL", "KERNEL32.DLL", "MSVCRT.DLL",  "OLE32.DLL", "OLEAUT32.DLL",
    "PSAPI.DLL",    "SETUPAPI.DLL", "SHELL32.DLL",  "SHLWAPI.DLL",  "USER32.DLL",   "WLDAP32.DLL", "WS2_32.DLL",
};
// Not a KnownDLL: the process takes it from the side-by-side store, as the
// application manifest's dependency names it.
constexpr char kCommonControlsDll[] = "COMCTL32.DLL";
// What the custom actions may import: the installer's own DLL, which the
// custom action server has loaded already, and system DLLs that are KnownDLLs.
const std::set<std::string> kCustomActionsImports = {"ADVAPI32.DLL", "KERNEL32.DLL", "MSI.DLL", "MSVCRT.DLL"};
// Texts that the C++ runtime's strings and containers bring with them.
const char* const kCppRuntimeMarks[] = {"basic_string", "vector::", "std::"};

constexpr Target kTargets[] = {
    {"x86", IMAGE_FILE_MACHINE_I386, IMAGE_NT_OPTIONAL_HDR32_MAGIC, {"NO_SEH", IMAGE_DLLCHARACTERISTICS_NO_SEH}},
    {"amd64", IMAGE_FILE_MACHINE_AMD64, IMAGE_NT_OPTIONAL_HDR64_MAGIC, {"HIGH_ENTROPY_VA", IMAGE_DLLCHARACTERISTICS_HIGH_ENTROPY_VA}},
};

std::string UpperCase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

}  // namespace

const Target* FindTarget(const std::string& architecture) {
    for (const auto& candidate : kTargets) {
        if (architecture == candidate.architecture) {
            return &candidate;
        }
    }
    return nullptr;
}

void CheckHeader(Checks& checks, const PeFacts& pe, const Target& target, ImageKind kind) {
    struct Field {
        const char* name;
        unsigned actual, expected;
    };
    const Field fields[] = {
        {"machine", pe.machine, target.machine},
        {"optional header magic", pe.optionalMagic, target.optionalMagic},
        {"subsystem (GUI)", pe.subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI},
        {"major OS version", pe.majorOsVersion, 6},
        {"minor OS version", pe.minorOsVersion, 0},
        {"major subsystem version", pe.majorSubsystemVersion, 6},
        {"minor subsystem version", pe.minorSubsystemVersion, 0},
        {"link time stamp (none, for reproducible builds)", pe.timeDateStamp, 0},
        {"relocations stripped flag", static_cast<unsigned>(pe.characteristics & IMAGE_FILE_RELOCS_STRIPPED), 0},
        {"DLL flag", static_cast<unsigned>(pe.characteristics & IMAGE_FILE_DLL), kind == ImageKind::CustomActions ? IMAGE_FILE_DLL : 0u},
    };
    for (const auto& field : fields) {
        checks.Expect(field.actual == field.expected, "%s: 0x%X, expected 0x%X", field.name, field.actual, field.expected);
    }
    // Terminal-server awareness is a program's to say, never a DLL's.
    const ImageFlag required[] = {
        {"DYNAMIC_BASE", IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE},
        {"NX_COMPAT", IMAGE_DLLCHARACTERISTICS_NX_COMPAT},
        target.processorFlag,
        {"TERMINAL_SERVER_AWARE", IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE},
    };
    const size_t count = kind == ImageKind::Program ? std::size(required) : std::size(required) - 1;
    for (size_t i = 0; i < count; ++i) {
        checks.Expect((pe.dllCharacteristics & required[i].flag) != 0, "DllCharacteristics 0x%04X lacks %s", pe.dllCharacteristics,
                      required[i].name);
    }
    // It would refuse to start unless signed with a certificate the kernel trusts.
    checks.Expect((pe.dllCharacteristics & IMAGE_DLLCHARACTERISTICS_FORCE_INTEGRITY) == 0,
                  "DllCharacteristics 0x%04X has FORCE_INTEGRITY", pe.dllCharacteristics);
    checks.Expect(pe.relocationDirectorySize > 0, "no relocation directory: the image cannot really relocate");

    for (const PeSection& section : pe.sections) {
        const DWORD writableCode = IMAGE_SCN_MEM_WRITE | IMAGE_SCN_MEM_EXECUTE;
        checks.Expect((section.characteristics & writableCode) != writableCode, "section %s is both writable and executable",
                      section.name.c_str());
        checks.Expect((section.characteristics & IMAGE_SCN_MEM_SHARED) == 0, "section %s is shared between processes",
                      section.name.c_str());
    }
}

bool ReadAndCheckHeader(Checks& checks, const std::wstring& path, const Target& target, ImageKind kind, PeFacts& pe) {
    checks.Case("PE header");
    std::string error;
    const bool read = ReadPeFile(path, pe, error);  // before its message reads the error
    if (!checks.Expect(read, "cannot read the PE file: %s", error.c_str())) {
        return false;
    }
    CheckHeader(checks, pe, target, kind);
    return true;
}

// Every DLL the exe imports comes from System32 alone, wherever the exe is:
// a KnownDLL, or the common controls through the manifest's dependency.
void CheckImports(Checks& checks, const PeFacts& pe, HMODULE module, const Target& target) {
    checks.Case("imports");
    checks.Expect(!pe.importedDlls.empty(), "no imports found");
    for (const std::string& imported : pe.importedDlls) {
        const std::string dll = UpperCase(imported);
        if (dll != kCommonControlsDll) {
            checks.Expect(kKnownDlls.count(dll) == 1, "imports from %s, which is not a KnownDLL", dll.c_str());
            continue;
        }
        std::string name, architecture;
        const bool named = CommonControlsDependency(module, name, architecture);
        checks.Expect(named && name == "Microsoft.Windows.Common-Controls" && architecture == target.architecture,
                      "imports from %s, but manifest 1 names no common controls for %s", dll.c_str(), target.architecture);
    }
}

void CheckCustomActionsImage(Checks& checks, const PeFacts& pe, const std::wstring& path) {
    checks.Case("imports");
    checks.Expect(!pe.importedDlls.empty(), "no imports found");
    for (const std::string& imported : pe.importedDlls) {
        checks.Expect(kCustomActionsImports.count(UpperCase(imported)) == 1, "imports from %s", imported.c_str());
    }
    checks.Case("no C++ runtime");
    std::vector<char> bytes;
    if (checks.Expect(ReadFileBytes(path, bytes), "cannot read the file")) {
        for (const char* mark : kCppRuntimeMarks) {
            const bool found = std::search(bytes.begin(), bytes.end(), mark, mark + std::strlen(mark)) != bytes.end();
            checks.Expect(!found, "holds \"%s\", which the C++ runtime's containers bring", mark);
        }
    }
}
