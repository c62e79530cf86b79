// The probe host: hooks one UI thread of the program with the probe DLL that
// lies beside it, says so, and keeps the hook until the harness is done.
// Built for each lane's bitness, since a process loads only DLLs of its own.
//
//   tolvane_probe_host <thread id>
#include <cwchar>
#include <string>

#include "tests/harness/probe_protocol.h"

namespace {
constexpr int kExitHooked = 0;
constexpr int kExitUsage = 2;
constexpr int kExitNoEvents = 3;
constexpr int kExitNoProbe = 4;
constexpr int kExitNoHook = 5;
// Ends by itself if the harness never says stop.
constexpr DWORD kLongestWaitMs = 120000;

std::wstring BesideSelf(const wchar_t* fileName) {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring result = path;
    result.erase(result.find_last_of(L"\\/") + 1);
    return result + fileName;
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        return kExitUsage;
    }
    const DWORD threadId = std::wcstoul(argv[1], nullptr, 10);
    const HANDLE ready = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, kProbeReadyEventName);
    const HANDLE stop = ::OpenEventW(SYNCHRONIZE, FALSE, kProbeStopEventName);
    if (ready == nullptr || stop == nullptr) {
        return kExitNoEvents;
    }
    const HMODULE dll = ::LoadLibraryW(BesideSelf(kProbeDllName).c_str());
    const auto hookProc = dll ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(::GetProcAddress(dll, kProbeHookExport))) : nullptr;
    if (hookProc == nullptr) {
        return kExitNoProbe;
    }
    const HHOOK hook = ::SetWindowsHookExW(WH_CALLWNDPROC, hookProc, dll, threadId);
    if (hook == nullptr) {
        return kExitNoHook;
    }
    ::SetEvent(ready);
    ::WaitForSingleObject(stop, kLongestWaitMs);
    ::UnhookWindowsHookEx(hook);
    ::CloseHandle(stop);
    ::CloseHandle(ready);
    return kExitHooked;
}
