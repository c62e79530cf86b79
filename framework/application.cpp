#include "framework/application.h"

namespace {
// The one application object, registered by its constructor.
CWinApp* g_currentApp = nullptr;

// Exit code when the program defines no application object: nothing of
// the framework runs without one.
constexpr int kExitNoApplication = -1;
}  // namespace

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

int CWinThread::Run() {
    for (;;) {
        const BOOL result = ::GetMessageW(&m_msgCur, nullptr, 0, 0);
        if (result == 0 || result == -1) {
            break;
        }
        ::TranslateMessage(&m_msgCur);
        ::DispatchMessageW(&m_msgCur);
    }
    return ExitInstance();
}

int CWinThread::ExitInstance() {
    // The whole wParam, not just its low word: PostQuitMessage takes an int.
    return static_cast<int>(m_msgCur.wParam);
}

CWinApp::CWinApp() {
    g_currentApp = this;
}

CWinApp::~CWinApp() {
    if (g_currentApp == this) {
        g_currentApp = nullptr;
    }
}

BOOL CWinApp::InitInstance() {
    return TRUE;
}

HICON CWinApp::LoadIcon(UINT iconId) const {
    return ::LoadIconW(AfxGetResourceHandle(), MAKEINTRESOURCEW(iconId));
}

CWinApp* AfxGetApp() {
    return g_currentApp;
}

HINSTANCE AfxGetResourceHandle() {
    return AfxGetApp()->m_hInstance;
}

void AfxEnableControlContainer(COccManager* manager) {
    CWinApp* app = AfxGetApp();
    app->m_pOccManager = manager ? manager : &app->m_defaultOccManager;
}

int AfxWinMain(HINSTANCE instance) {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        return kExitNoApplication;
    }
    app->m_hInstance = instance;
    if (!app->InitInstance()) {
        return app->ExitInstance();
    }
    return app->Run();
}
