#include "framework/dll_directories.h"

namespace {
constexpr wchar_t kKernelModule[] = L"kernel32.dll";
constexpr char kSetDefaultDllDirectories[] = "SetDefaultDllDirectories";
}  // namespace

SetDefaultDllDirectoriesFunction FindSetDefaultDllDirectories() {
    const FARPROC found = ::GetProcAddress(::GetModuleHandleW(kKernelModule), kSetDefaultDllDirectories);
    // Through void (*)(): the form of cast between function types that says
    // the change of type is meant.
    return reinterpret_cast<SetDefaultDllDirectoriesFunction>(reinterpret_cast<void (*)()>(found));
}
