// Test build only: the close timer, once asked for, is a quit message, and
// the window is never destroyed: the message loop ends with the window
// still there, as a program that leaves its window behind would. It shows
// that the harness sees a window left at the quit.
#include "framework/window.h"

UINT_PTR CWnd::SetTimer(UINT_PTR eventId, UINT, TIMERPROC) {
    ::PostQuitMessage(0);
    return eventId;
}

BOOL CWnd::KillTimer(UINT_PTR eventId) {
    return ::KillTimer(m_hWnd, eventId);
}
