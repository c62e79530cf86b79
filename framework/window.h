// CWnd: a C++ object bound to one window, whose messages it handles through
// its message map; CPaintDC: the paint context of a WM_PAINT handler.
#pragma once

#include "framework/cmd_target.h"

class CWnd : public CCmdTarget {
    DECLARE_MESSAGE_MAP()

public:
    CWnd() = default;
    ~CWnd() override;

    HWND m_hWnd = nullptr;

    // The object bound to the window, or null for a window that does not
    // carry the framework's mark: whatever its user data or its window
    // procedure, a window of another class or one the framework let go is
    // not ours.
    static CWnd* FromHandlePermanent(HWND hWnd);

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // Changes the live window's extended style; no frame change follows.
    BOOL ModifyStyleEx(DWORD remove, DWORD add);
    BOOL IsIconic() const;
    void GetClientRect(RECT* rect) const;
    HICON SetIcon(HICON icon, BOOL bigIcon);
    UINT_PTR SetTimer(UINT_PTR eventId, UINT elapseMs, TIMERPROC timerProc);
    BOOL KillTimer(UINT_PTR eventId);

    // May destroy the object itself (through WM_NCDESTROY): a caller must not
    // touch the object after this returns.
    virtual BOOL DestroyWindow();

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The window procedure the window had before the framework took it over.
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);

    static LRESULT CALLBACK FrameworkWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    // Binds this object to the window: marks the window as the framework's
    // and routes its messages through FrameworkWindowProc from now on.
    // FALSE, and nothing bound, when the window cannot take the mark.
    BOOL Attach(HWND hWnd);
    // Lets the window go: the mark removed, and the window procedure given
    // back unless a later subclass has replaced it since (that subclass still
    // calls ours, which then passes everything to the default procedure).
    // The one way a window leaves the framework, at WM_NCDESTROY or when the
    // object dies first: either way before the window is gone, as a window
    // property must be removed.
    void Detach();

    void OnPaint();
    void OnNcDestroy();
    // Called last for the window, after it is unbound; the object may delete
    // itself here.
    virtual void PostNcDestroy() {}

private:
    WNDPROC m_pfnSuper = nullptr;
};

// Begins painting on construction and ends it on destruction.
class CPaintDC {
public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    HDC GetSafeHdc() const { return m_hDC; }
    BOOL DrawIcon(int x, int y, HICON icon) { return ::DrawIcon(m_hDC, x, y, icon); }

    PAINTSTRUCT m_ps = {};
    HDC m_hDC = nullptr;

private:
    HWND m_hWnd;
};
