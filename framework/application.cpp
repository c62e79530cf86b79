#include "framework/application.h"

namespace {
// The one application object, registered by its constructor.
CWinApp* g_currentApp = nullptr;

// Exit code when the program defines no application object.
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

CWinApp::CWinApp(const wchar_t* appName) : m_pszAppName(appName) {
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

void CWinApp::SetModule(HINSTANCE instance) {
    m_hInstance = instance;
    if (m_pszAppName != nullptr) {
        return;
    }
    // The file name without folder and extension.
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(instance, path, MAX_PATH);
    wchar_t* name = path;
    for (wchar_t* cursor = path; *cursor != L'\0'; ++cursor) {
        if (*cursor == L'\\' || *cursor == L'/') {
            name = cursor + 1;
        }
    }
    wchar_t* extension = nullptr;
    for (wchar_t* cursor = name; *cursor != L'\0'; ++cursor) {
        if (*cursor == L'.') {
            extension = cursor;
        }
    }
    if (extension != nullptr) {
        *extension = L'\0';
    }
    m_appName = CString(name);
    m_pszAppName = m_appName;
}

CWinApp* AfxGetApp() {
    return g_currentApp;
}

HINSTANCE AfxGetResourceHandle() {
    return g_currentApp ? g_currentApp->m_hInstance : ::GetModuleHandleW(nullptr);
}

void AfxEnableControlContainer(COccManager* manager) {
    if (CWinApp* app = AfxGetApp()) {
        app->m_pOccManager = manager ? manager : &app->m_defaultOccManager;
    }
}

int AfxWinMain(HINSTANCE instance) {
    CWinApp* app = AfxGetApp();
    if (app == nullptr) {
        return kExitNoApplication;
    }
    app->SetModule(instance);
    if (!app->InitInstance()) {
        return app->ExitInstance();
    }
    return app->Run();
}
