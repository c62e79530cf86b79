// The window timer calls live in their own unit, so a test build can link a
// stand-in that makes them fail.
#include "framework/window.h"

UINT_PTR CWnd::SetTimer(UINT_PTR eventId, UINT elapseMs, TIMERPROC timerProc) {
    return ::SetTimer(m_hWnd, eventId, elapseMs, timerProc);
}

BOOL CWnd::KillTimer(UINT_PTR eventId) {
    return ::KillTimer(m_hWnd, eventId);
}
