#include "framework/window.h"

#include "framework/application.h"

namespace {
// The framework's mark on a window it has bound: a property that holds the
// object. A window's user data belongs to whoever made the window, and a
// comparison of window procedures fails once a system component subclasses
// the window, so neither says that a window is ours.
constexpr wchar_t kBoundObjectProperty[] = L"Tolvane.Framework.CWnd";
}  // namespace

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
    ON_WM_PAINT()
    ON_WM_NCDESTROY()
END_MESSAGE_MAP()

// An object deleted while its window lives must not leave the window
// pointing at freed memory.
CWnd::~CWnd() {
    if (m_hWnd != nullptr) {
        Detach();
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    return static_cast<CWnd*>(::GetPropW(hWnd, kBoundObjectProperty));
}

BOOL CWnd::Attach(HWND hWnd) {
    if (!::SetPropW(hWnd, kBoundObjectProperty, this)) {
        return FALSE;
    }
    m_hWnd = hWnd;
    const WNDPROC frameworkProc = &CWnd::FrameworkWindowProc;
    m_pfnSuper = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(frameworkProc)));
    return TRUE;
}

void CWnd::Detach() {
    const WNDPROC frameworkProc = &CWnd::FrameworkWindowProc;
    if (reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(m_hWnd, GWLP_WNDPROC)) == frameworkProc) {
        ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    }
    ::RemovePropW(m_hWnd, kBoundObjectProperty);
    m_hWnd = nullptr;
    m_pfnSuper = nullptr;
}

LRESULT CALLBACK CWnd::FrameworkWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = FromHandlePermanent(hWnd);
    if (wnd == nullptr) {
        return ::DefWindowProcW(hWnd, message, wParam, lParam);
    }
    return wnd->WindowProc(message, wParam, lParam);
}

// A handler may destroy the window and so delete this object (DestroyWindow
// inside OnTimer ends in OnNcDestroy): after a handler returns, nothing here
// touches a member.
LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            return 0;
        }
    } else if (const MessageMapEntry* entry = FindMessageEntry(GetMessageMap(), message, 0)) {
        return entry->invoke(*this, wParam, lParam);
    }
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper != nullptr) {
        return ::CallWindowProcW(m_pfnSuper, m_hWnd, message, wParam, lParam);
    }
    return ::DefWindowProcW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
    const UINT code = HIWORD(wParam);
    if (code != kCommandNotifyMenu && code != kCommandNotifyAccelerator) {
        return FALSE;
    }
    return OnCmdMsg(LOWORD(wParam));
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::SendMessageW(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::ModifyStyleEx(DWORD remove, DWORD add) {
    const DWORD style = static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE));
    const DWORD newStyle = (style & ~remove) | add;
    if (newStyle == style) {
        return FALSE;
    }
    ::SetWindowLongPtrW(m_hWnd, GWL_EXSTYLE, static_cast<LONG_PTR>(newStyle));
    return TRUE;
}

BOOL CWnd::IsIconic() const {
    return ::IsIconic(m_hWnd);
}

void CWnd::GetClientRect(RECT* rect) const {
    ::GetClientRect(m_hWnd, rect);
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    return reinterpret_cast<HICON>(SendMessage(WM_SETICON, bigIcon ? ICON_BIG : ICON_SMALL,
                                               reinterpret_cast<LPARAM>(icon)));
}

BOOL CWnd::DestroyWindow() {
    return ::DestroyWindow(m_hWnd);
}

void CWnd::OnPaint() {
    DefWindowProc(WM_PAINT, 0, 0);
}

// The last message of the window: ends the application when this was its
// main window, lets the original procedure clean up, unbinds the object and
// hands over to PostNcDestroy, which may delete it.
void CWnd::OnNcDestroy() {
    CWinApp* app = AfxGetApp();
    if (app->m_pMainWnd == this) {
        ::PostQuitMessage(0);
        app->m_pMainWnd = nullptr;
    }
    DefWindowProc(WM_NCDESTROY, 0, 0);
    Detach();
    PostNcDestroy();
}

CPaintDC::CPaintDC(CWnd* wnd) : m_hWnd(wnd->m_hWnd) {
    m_hDC = ::BeginPaint(m_hWnd, &m_ps);
}

// A paint that never began (BeginPaint failed) has nothing to end.
CPaintDC::~CPaintDC() {
    if (m_hDC != nullptr) {
        ::EndPaint(m_hWnd, &m_ps);
    }
}
