#include "framework/dialog.h"

#include "framework/application.h"

namespace {
// Command identifiers from here up are system commands, which are not
// routed to the application.
constexpr UINT kFirstSystemCommandId = 0xF000;
constexpr LPARAM kNoCreationParameter = 0;
}  // namespace

BEGIN_MESSAGE_MAP(CDialog, CWnd)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

BOOL CDialog::Create() {
    const HINSTANCE module = AfxGetResourceHandle();
    const HRSRC resource = ::FindResourceW(module, MAKEINTRESOURCEW(m_nIDTemplate), RT_DIALOG);
    if (resource == nullptr) {
        return FALSE;
    }
    const HGLOBAL loaded = ::LoadResource(module, resource);
    auto* dialogTemplate = static_cast<const DLGTEMPLATE*>(::LockResource(loaded));
    if (dialogTemplate == nullptr) {
        return FALSE;
    }
    if (COccManager* occManager = AfxGetApp()->m_pOccManager) {
        dialogTemplate = occManager->PreCreateDialog(dialogTemplate);
    }
    const HWND parentWindow = m_pParentWnd ? m_pParentWnd->m_hWnd : nullptr;
    // The dialog procedure's first message (WM_SETFONT, before
    // WM_INITDIALOG) carries no creation data, so the object is handed over
    // through the creating thread, the one way it is bound; the creation
    // parameter is left empty.
    CWinThread* thread = AfxGetApp();
    CWnd* const previous = thread->m_pWndInit;
    thread->m_pWndInit = this;
    const HWND hWnd = ::CreateDialogIndirectParamW(module, dialogTemplate, parentWindow,
                                                   &CDialog::FrameworkDialogProc, kNoCreationParameter);
    thread->m_pWndInit = previous;
    if (hWnd == nullptr) {
        return FALSE;
    }
    // A window that could not be bound never ran OnInitDialog and would
    // never end. (A window still alive was never destroyed, so this object
    // was never freed with it.)
    if (CWnd::FromHandlePermanent(hWnd) != this) {
        ::DestroyWindow(hWnd);
        return FALSE;
    }
    return TRUE;
}

INT_PTR CALLBACK CDialog::FrameworkDialogProc(HWND hWnd, UINT message, WPARAM, LPARAM) {
    CWinThread* thread = AfxGetApp();
    if (CWnd::FromHandlePermanent(hWnd) == nullptr && thread->m_pWndInit != nullptr) {
        auto* dialog = static_cast<CDialog*>(thread->m_pWndInit);
        thread->m_pWndInit = nullptr;
        // Unbound (the mark refused), the window is destroyed by Create.
        dialog->Attach(hWnd);
    }
    if (message == WM_INITDIALOG) {
        if (auto* dialog = static_cast<CDialog*>(CWnd::FromHandlePermanent(hWnd))) {
            return dialog->OnInitDialog();
        }
        return TRUE;
    }
    // Everything else reaches the object through its window procedure.
    return FALSE;
}

BOOL CDialog::OnInitDialog() {
    return TRUE;
}

// Commands the dialog does not handle go on to the application, as they
// would from a frame window.
BOOL CDialog::OnCmdMsg(UINT commandId) {
    if (CWnd::OnCmdMsg(commandId)) {
        return TRUE;
    }
    if (commandId >= kFirstSystemCommandId) {
        return FALSE;
    }
    return AfxGetApp()->OnCmdMsg(commandId);
}
