// The probe DLL: loaded by Wine into the program's process when the hook
// fires there. Answers the probe message by writing a ProbeReport.
#include "tests/harness/probe_protocol.h"

namespace {
constexpr UINT kAppIconId = 128;

BOOL CALLBACK FindIconChild(HWND child, LPARAM found) {
    wchar_t className[16] = {};
    ::GetClassNameW(child, className, 16);
    const LONG style = ::GetWindowLongW(child, GWL_STYLE);
    if (lstrcmpiW(className, L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
        *reinterpret_cast<HWND*>(found) = child;
        return FALSE;
    }
    return TRUE;
}

UINT64 Handle(const void* handle) {
    return reinterpret_cast<UINT_PTR>(handle);
}

void Report(HWND window) {
    const HANDLE mapping = ::OpenFileMappingW(FILE_MAP_WRITE, FALSE, kProbeMappingName);
    if (mapping == nullptr) {
        return;
    }
    if (auto* report = static_cast<ProbeReport*>(::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(ProbeReport)))) {
        HWND iconChild = nullptr;
        ::EnumChildWindows(window, &FindIconChild, reinterpret_cast<LPARAM>(&iconChild));
        report->processId = ::GetCurrentProcessId();
        report->bigIcon = static_cast<UINT64>(::SendMessageW(window, WM_GETICON, ICON_BIG, 0));
        report->smallIcon = static_cast<UINT64>(::SendMessageW(window, WM_GETICON, ICON_SMALL, 0));
        report->appIcon = Handle(::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconId)));
        report->childIcon = iconChild ? static_cast<UINT64>(::SendMessageW(iconChild, STM_GETICON, 0, 0)) : 0;
        report->warningIcon = Handle(::LoadIconW(nullptr, IDI_WARNING));
        report->errorIcon = Handle(::LoadIconW(nullptr, IDI_ERROR));
        ::UnmapViewOfFile(report);
    }
    ::CloseHandle(mapping);
}
}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK TolvaneProbeHook(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT probeMessage = ::RegisterWindowMessageW(kProbeMessageName);
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == probeMessage) {
        Report(message->hwnd);
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}
