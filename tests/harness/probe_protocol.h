// What the harness and its probe DLL share. The harness hooks the program's
// UI thread with the probe; a probe message sent to one of the program's
// windows then runs the probe inside the program's process, where window
// icons can be read (they cannot be from another process under Wine).
#pragma once

#include <windows.h>

constexpr wchar_t kProbeMessageName[] = L"TolvaneHarnessProbe";
constexpr wchar_t kProbeMappingName[] = L"Local\\TolvaneHarnessProbeReport";
constexpr char kProbeHookExport[] = "TolvaneProbeHook";

// Filled in by the probe for the window the probe message was sent to.
struct ProbeReport {
    DWORD processId;    // of the process the probe ran in
    UINT64 bigIcon;     // WM_GETICON ICON_BIG
    UINT64 smallIcon;   // WM_GETICON ICON_SMALL
    UINT64 appIcon;     // LoadIconW(exe module, 128): the shared handle
    UINT64 childIcon;   // STM_GETICON of the window's SS_ICON child, if any
    UINT64 warningIcon; // LoadIconW(null, IDI_WARNING): the shared handle
    UINT64 errorIcon;   // LoadIconW(null, IDI_ERROR), to tell icons apart
};
