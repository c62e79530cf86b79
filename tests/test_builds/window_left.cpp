// Test build only: the process ends as the close timer is killed, before the
// window is destroyed, as a program that leaves its window behind would. It
// shows that the harness sees a window left as the process ends.
#include "framework/window.h"

UINT_PTR CWnd::SetTimer(UINT_PTR eventId, UINT elapseMs, TIMERPROC timerProc) {
    return ::SetTimer(m_hWnd, eventId, elapseMs, timerProc);
}

BOOL CWnd::KillTimer(UINT_PTR) {
    ::ExitProcess(0);
}
