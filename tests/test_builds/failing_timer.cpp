// Test build only: the window timer cannot be started, as when the system
// has run out of timers.
#include "framework/window.h"

UINT_PTR CWnd::SetTimer(UINT_PTR, UINT, TIMERPROC) {
    return 0;
}

BOOL CWnd::KillTimer(UINT_PTR eventId) {
    return ::KillTimer(m_hWnd, eventId);
}
