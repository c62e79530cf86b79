// The process entry. Before the C runtime starts, and so before the
// application object is constructed, the DLL search is limited to System32:
// the program runs elevated, and a DLL that anything in the process later
// loads by bare name must never come from the exe's own folder, which may
// be a download folder. The application object's exit code becomes the
// process's.
#include "framework/application.h"
#include "framework/dll_directories.h"

// The C runtime's own start of a GUI program: static initialisation, then
// wWinMain, then exit with its result. It never returns.
extern "C" int WinMainCRTStartup();

namespace {
constexpr wchar_t kNoExtraDllDirectory[] = L"";

void LimitDllSearchToSystem() {
    const SetDefaultDllDirectoriesFunction setDefaultDllDirectories = FindSetDefaultDllDirectories();
    if (setDefaultDllDirectories != nullptr && setDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32)) {
        return;
    }
    // Without it, at least the current folder leaves the search.
    ::SetDllDirectoryW(kNoExtraDllDirectory);
}
}  // namespace

// The image's entry point, as the link names it.
extern "C" int TolvaneProcessEntry() {
    LimitDllSearchToSystem();
    return WinMainCRTStartup();
}

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    return AfxWinMain(instance);
}
