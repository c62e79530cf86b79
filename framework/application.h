// The application object, its message loop, and control containment.
#pragma once

#include "framework/window.h"

// The standard Help command.
constexpr UINT ID_HELP = 0xE146;

// Prepares dialog templates for hosting controls. This framework hosts only
// the system's window controls, so templates pass through unchanged; the
// manager being in place is what enables containment.
class COccManager {
public:
    virtual ~COccManager() = default;
    virtual const DLGTEMPLATE* PreCreateDialog(const DLGTEMPLATE* dialogTemplate) {
        return dialogTemplate;
    }
};

class CWinThread : public CCmdTarget {
public:
    // The window whose destruction ends the thread's message loop.
    CWnd* m_pMainWnd = nullptr;

    virtual BOOL InitInstance() = 0;
    // Runs the message loop until WM_QUIT, then returns ExitInstance(). The
    // loop gives no message to IsDialogMessage: that is the keyboard of a
    // dialog a person uses (Tab, Enter, Esc), and the application's one
    // dialog is never shown.
    virtual int Run();
    // Returns the code of the WM_QUIT message that ended the loop.
    virtual int ExitInstance();

    // The window being created on this thread, until its window procedure
    // first sees it (one UI thread: the application's).
    CWnd* m_pWndInit = nullptr;

protected:
    MSG m_msgCur = {};
};

class CWinApp : public CWinThread {
    DECLARE_MESSAGE_MAP()

public:
    CWinApp();
    ~CWinApp() override;

    BOOL InitInstance() override;
    HICON LoadIcon(UINT iconId) const;

    // The framework's default handler of ID_HELP. No help file ships with
    // the application, so there is nothing to open.
    void OnHelp() {}

    HINSTANCE m_hInstance = nullptr;
    COccManager* m_pOccManager = nullptr;

private:
    friend void AfxEnableControlContainer(COccManager* manager);
    COccManager m_defaultOccManager;
};

// The application object. A program built on the framework has exactly
// one: AfxWinMain runs nothing without it, so whatever runs inside (every
// window, dialog and handler) may take it as there.
CWinApp* AfxGetApp();
HINSTANCE AfxGetResourceHandle();
// Lets dialogs host controls through the given manager, or the default one.
void AfxEnableControlContainer(COccManager* manager = nullptr);
// The entry point's body: initialise, run, return the exit code.
int AfxWinMain(HINSTANCE instance);
