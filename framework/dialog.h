// CDialog: a dialog box created from a template resource, bound to its C++
// object before the first message it handles.
#pragma once

#include "framework/window.h"

class CDialog : public CWnd {
    DECLARE_MESSAGE_MAP()

public:
    // The template to create the dialog from, and its parent (none: a
    // top-level window).
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);

    // Creates the dialog modeless from the constructor's template, under
    // its parent. The dialog manager sends WM_INITDIALOG inside this call,
    // so OnInitDialog has run when it returns. Returns FALSE when there is
    // no window; the object may then already be gone if the window was
    // destroyed during creation, so callers must not touch it.
    BOOL Create();

    virtual BOOL OnInitDialog();
    BOOL OnCmdMsg(UINT commandId) override;

protected:
    void OnPaint() { CWnd::OnPaint(); }

private:
    const UINT m_nIDTemplate;
    CWnd* const m_pParentWnd;

    static INT_PTR CALLBACK FrameworkDialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
};
