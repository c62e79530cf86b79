// What the harness, the probe host and the probe DLL share.
//
// The probe host (a program of the lane's own bitness) hooks the program's
// UI thread with the probe DLL before the program runs. A probe message the
// harness sends to one of the program's windows then runs the probe inside
// the program's process, where window icons can be read (they cannot be from
// another process under Wine) and its painting can be watched.
#pragma once

#include <windows.h>

constexpr wchar_t kProbeMessageName[] = L"TolvaneHarnessProbe";
constexpr wchar_t kProbeMappingName[] = L"Local\\TolvaneHarnessProbeReport";
constexpr wchar_t kProbeExitMappingName[] = L"Local\\TolvaneHarnessProbeExit";
// Set by the host once its hook is in place; set by the harness to end it.
constexpr wchar_t kProbeReadyEventName[] = L"Local\\TolvaneHarnessProbeReady";
constexpr wchar_t kProbeStopEventName[] = L"Local\\TolvaneHarnessProbeStop";
constexpr wchar_t kProbeDllName[] = L"tolvane_probe.dll";
// Exported undecorated on both targets (the DLL links with --kill-at).
constexpr char kProbeHookExport[] = "TolvaneProbeHook";

// The probe message's wParam: what to look at.
enum ProbeAction : WPARAM {
    kProbeIcons = 0,   // the window's icons and its icon child
    kProbeWorker = 1,  // also the drag icon, the painting, minimised or not, and the commands
};

// A command identifier nothing in the program handles: below the system
// commands, so that it takes the same route as Help.
constexpr WORD kUnhandledCommandId = 0x7A00;

// One WM_PAINT the probe sent, and what the window did with it.
struct PaintRecord {
    INT64 minimised;  // WS_MINIMIZE was set for it
    INT64 clientWidth, clientHeight;
    INT64 iconWidth, iconHeight;  // SM_CXICON, SM_CYICON
    INT64 iconErases;             // WM_ICONERASEBKGND messages sent to the window
    UINT64 iconEraseDc;
    INT64 iconEraseLParam;
    INT64 drawIcons;  // DrawIcon calls made by the program
    UINT64 drawIconDc;
    UINT64 drawIconIcon;
    INT64 drawIconX, drawIconY;
    // The paint context the program took, and gave back: BeginPaint and
    // EndPaint calls it made, and the context EndPaint ended.
    INT64 beginPaints, endPaints;
    UINT64 beganDc, endedDc;
};

constexpr int kProbePaints = 3;

// Filled in by the probe for the window the probe message was sent to. Fixed
// widths only: the harness and the probe may differ in bitness.
struct ProbeReport {
    UINT64 processId;   // of the process the probe ran in
    UINT64 bigIcon;     // WM_GETICON ICON_BIG
    UINT64 smallIcon;   // WM_GETICON ICON_SMALL
    UINT64 appIcon;     // LoadIconW(exe module, 128): the shared handle
    UINT64 childIcon;   // STM_GETICON of the window's SS_ICON child, if any
    UINT64 warningIcon; // LoadIconW(null, IDI_WARNING): the shared handle
    UINT64 errorIcon;   // LoadIconW(null, IDI_ERROR), to tell icons apart
    // kProbeWorker only:
    UINT64 dragIcon;    // the answer to WM_QUERYDRAGICON
    INT64 drawIconHooked;  // the program's import of DrawIcon was found
    INT64 paintContextHooked;  // and its BeginPaint and EndPaint
    // Commands sent as a menu sends them, and how often the program passed
    // each on to the window's original procedure (CallWindowProcW): never,
    // when a handler of its own took it.
    INT64 callWindowProcHooked;  // the program's import of CallWindowProcW was found
    INT64 helpPassedOn;
    INT64 unhandledPassedOn;
    // One more minimised paint, whose BeginPaint fails (the stand-in gives
    // no context): how often it was asked, and how often EndPaint followed.
    INT64 failedBeginPaints;
    INT64 endPaintsAfterFailure;
    PaintRecord paints[kProbePaints];
};
static_assert(sizeof(PaintRecord) == 17 * 8 && sizeof(ProbeReport) == 15 * 8 + kProbePaints * sizeof(PaintRecord),
              "the report has one layout on both targets");

// Written by the probe when the program's message loop gets its quit message
// (its GetMessageW returns 0): what windows it still has, which then die
// with their thread.
struct ProbeExitReport {
    UINT64 processId;    // of the process that ended; 0: no report
    INT64 windowsLeft;   // its top-level windows, less the system's own
};
static_assert(sizeof(ProbeExitReport) == 2 * 8, "the exit report has one layout on both targets");
