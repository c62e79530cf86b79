// Watching a started program's windows while it runs, and what the watch
// saw of the run.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/common/child_process.h"

struct WindowFacts {
    HWND hwnd = nullptr;
    std::wstring className;
    std::wstring title;
    HWND owner = nullptr;
    LONG_PTR style = 0;
    LONG_PTR exStyle = 0;
    bool visible = false;
};

std::vector<HWND> TopLevelWindowsOf(DWORD processId);
// Windows the system makes for every UI thread (the IME's), not the program's.
bool IsSystemWindow(const WindowFacts& window);
// The process's top-level windows less the system's.
std::vector<HWND> ProgramWindowsOf(DWORD processId);
WindowFacts ReadWindow(HWND hwnd);
std::vector<WindowFacts> ChildWindowsOf(HWND parent);
// A WM_NULL round trip: true once the window's thread has answered.
bool Responds(HWND hwnd);
std::wstring WindowText(HWND hwnd);

constexpr int kWindowsLeftUnknown = -1;

// What the harness saw of one run.
struct RunRecord {
    bool started = false;
    bool ended = false;  // false: deadline passed, the process was killed
    DWORD exitCode = 0;
    double lifetimeMs = 0;
    ULONGLONG exitTime = 0;
    std::vector<WindowFacts> windowsSeen;  // distinct top-level windows, last state seen
    bool anyWindowEverVisible = false;     // a window other than a message box
    std::vector<WindowFacts> boxesSeen;    // distinct message boxes
    // The program's windows as its process ended, which an in-process
    // probe alone can see: after the end they are gone with their thread.
    int windowsLeftAtExit = kWindowsLeftUnknown;
    // File times: when the worker first answered a message (its
    // initialisation had returned, or it waited in a box's modal loop), and
    // when the harness first found it destroyed. 0: not seen.
    ULONGLONG workerAnsweredAt = 0;
    ULONGLONG workerGoneAt = 0;
};

struct WatchHooks {
    // Called once for the worker window once it answers messages, whatever
    // its styles and owner.
    std::function<void(ChildProcess&, const WindowFacts&)> onWorker;
    // Called once per message box once it is visible and answers; should
    // dismiss it.
    std::function<void(ChildProcess&, const WindowFacts&)> onBox;
};

// Polls the child's windows until it ends or the deadline passes. Without an
// onBox hook, a box is dismissed with OK at once.
RunRecord Watch(ChildProcess& child, const WatchHooks& hooks = {});

// The worker is the dialog captioned "Tolvane"; any other dialog of the
// program is a message box (listed with an empty caption until its
// initialisation has run).
bool IsWorker(const WindowFacts& window);
bool IsMessageBox(const WindowFacts& window);
void DismissBox(HWND box);
