// The framework's binding of a window to its object, on windows of a class
// of this program's own: a window that carries user data (as any window
// may) is not the framework's; a bound window is, until its object lets it
// go; and the window procedure goes back then only while it is still the
// framework's, never over a later subclass.
//   tolvane_window_binding
#include "framework/application.h"
#include "framework/window.h"
#include "tests/common/check.h"

namespace {
constexpr wchar_t kOtherClass[] = L"TolvaneOtherWindow";

// The framework runs inside an application, as every program on it does.
class BindingApp : public CWinApp {
public:
    BOOL InitInstance() override { return TRUE; }
} g_app;

// The binding, open to the checks.
class BoundWindow : public CWnd {
public:
    using CWnd::Attach;
};

LRESULT CALLBACK OtherWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

// A subclass put on after the framework's, as a system component may.
LRESULT CALLBACK LaterSubclassProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return ::DefWindowProcW(hWnd, message, wParam, lParam);
}

// A hidden window of the other class, destroyed with this object.
class OtherWindow {
public:
    OtherWindow()
        : m_hWnd(::CreateWindowExW(0, kOtherClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                   ::GetModuleHandleW(nullptr), nullptr)) {}
    ~OtherWindow() {
        if (m_hWnd != nullptr) {
            ::DestroyWindow(m_hWnd);
        }
    }
    OtherWindow(const OtherWindow&) = delete;
    OtherWindow& operator=(const OtherWindow&) = delete;

    HWND Get() const { return m_hWnd; }

private:
    HWND m_hWnd;
};

WNDPROC WindowProcOf(HWND hWnd) {
    return reinterpret_cast<WNDPROC>(::GetWindowLongPtrW(hWnd, GWLP_WNDPROC));
}

void SetWindowProc(HWND hWnd, WNDPROC proc) {
    ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc));
}

void OtherWindowWithUserData(Checks& checks) {
    checks.Case("a window of another class whose user data holds a framework object: not the framework's");
    OtherWindow window;
    if (!checks.Expect(window.Get() != nullptr, "no window: error %lu", ::GetLastError())) {
        return;
    }
    CWnd object;
    ::SetWindowLongPtrW(window.Get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&object));
    checks.Expect(CWnd::FromHandlePermanent(window.Get()) == nullptr,
                  "FromHandlePermanent gave %p for a window the framework never bound",
                  static_cast<void*>(CWnd::FromHandlePermanent(window.Get())));
}

// A window bound, maybe subclassed after by another, then its object
// deleted while the window lives: the window let go, and the procedure it
// had before the binding back unless the later subclass sits on top.
struct LetGoCase {
    const char* name;
    bool subclassedAfter;
};

const LetGoCase kLetGoCases[] = {
    {"a window bound, its object deleted while the window lives: let go, its own procedure back", false},
    {"a window bound, subclassed after by another, its object deleted: the later subclass stays", true},
};

void BoundThenLetGo(Checks& checks, const LetGoCase& letGo) {
    checks.Case(letGo.name);
    OtherWindow window;
    if (!checks.Expect(window.Get() != nullptr, "no window: error %lu", ::GetLastError())) {
        return;
    }
    auto* object = new BoundWindow;
    if (!checks.Expect(object->Attach(window.Get()) != FALSE, "Attach refused the window")) {
        delete object;
        return;
    }
    checks.Expect(WindowProcOf(window.Get()) == &CWnd::FrameworkWindowProc,
                  "the bound window's messages do not go through the framework");
    const WNDPROC procedureAfter = letGo.subclassedAfter ? &LaterSubclassProc : &OtherWindowProc;
    if (letGo.subclassedAfter) {
        SetWindowProc(window.Get(), &LaterSubclassProc);
    }
    checks.Expect(CWnd::FromHandlePermanent(window.Get()) == object, "the bound window gives no object");
    delete object;
    checks.Expect(CWnd::FromHandlePermanent(window.Get()) == nullptr, "the window still gives its deleted object");
    checks.Expect(WindowProcOf(window.Get()) == procedureAfter, "the window's procedure is not the %s",
                  letGo.subclassedAfter ? "later subclass, which the procedure from before replaced" : "one it had before");
}
}  // namespace

int wmain() {
    Checks checks("window binding");
    WNDCLASSEXW windowClass = {};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = &OtherWindowProc;
    windowClass.hInstance = ::GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kOtherClass;
    if (!checks.Expect(::RegisterClassExW(&windowClass) != 0, "cannot register the class: error %lu", ::GetLastError())) {
        return Finish(checks);
    }
    OtherWindowWithUserData(checks);
    for (const LetGoCase& letGo : kLetGoCases) {
        BoundThenLetGo(checks, letGo);
    }
    return Finish(checks);
}
