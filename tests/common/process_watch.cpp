#include "tests/common/process_watch.h"

#include "tests/common/product_facts.h"

#include <algorithm>

namespace {
constexpr DWORD kPollIntervalMs = 5;
constexpr wchar_t kDialogClass[] = L"#32770";

struct EnumContext {
    DWORD processId;
    std::vector<HWND>* windows;
};

BOOL CALLBACK CollectTopLevel(HWND hwnd, LPARAM param) {
    auto* context = reinterpret_cast<EnumContext*>(param);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    if (owner == context->processId) {
        context->windows->push_back(hwnd);
    }
    return TRUE;
}

BOOL CALLBACK CollectChild(HWND hwnd, LPARAM param) {
    reinterpret_cast<std::vector<WindowFacts>*>(param)->push_back(ReadWindow(hwnd));
    return TRUE;
}

void Remember(std::vector<WindowFacts>& list, const WindowFacts& window) {
    auto found = std::find_if(list.begin(), list.end(), [&](const WindowFacts& w) { return w.hwnd == window.hwnd; });
    if (found == list.end()) {
        list.push_back(window);
    } else {
        *found = window;
    }
}

bool Contains(const std::vector<HWND>& list, HWND hwnd) {
    return std::find(list.begin(), list.end(), hwnd) != list.end();
}
}  // namespace

std::vector<HWND> TopLevelWindowsOf(DWORD processId) {
    std::vector<HWND> windows;
    EnumContext context{processId, &windows};
    ::EnumWindows(&CollectTopLevel, reinterpret_cast<LPARAM>(&context));
    return windows;
}

std::wstring WindowText(HWND hwnd) {
    wchar_t text[512] = {};
    DWORD_PTR copied = 0;
    ::SendMessageTimeoutW(hwnd, WM_GETTEXT, 512, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, kRespondTimeoutMs, &copied);
    return text;
}

WindowFacts ReadWindow(HWND hwnd) {
    WindowFacts facts;
    facts.hwnd = hwnd;
    wchar_t className[256] = {};
    ::GetClassNameW(hwnd, className, 256);
    facts.className = className;
    wchar_t title[512] = {};
    ::GetWindowTextW(hwnd, title, 512);
    facts.title = title;
    facts.owner = ::GetWindow(hwnd, GW_OWNER);
    facts.style = ::GetWindowLongPtrW(hwnd, GWL_STYLE);
    facts.exStyle = ::GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    facts.visible = ::IsWindowVisible(hwnd) != FALSE;
    return facts;
}

std::vector<WindowFacts> ChildWindowsOf(HWND parent) {
    std::vector<WindowFacts> children;
    ::EnumChildWindows(parent, &CollectChild, reinterpret_cast<LPARAM>(&children));
    return children;
}

bool Responds(HWND hwnd) {
    DWORD_PTR result = 0;
    return ::SendMessageTimeoutW(hwnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kRespondTimeoutMs, &result) != 0;
}

bool IsSystemWindow(const WindowFacts& window) {
    return window.className == L"IME" || window.className == L"MSCTFIME UI";
}

std::vector<HWND> ProgramWindowsOf(DWORD processId) {
    std::vector<HWND> windows;
    for (HWND hwnd : TopLevelWindowsOf(processId)) {
        if (!IsSystemWindow(ReadWindow(hwnd))) {
            windows.push_back(hwnd);
        }
    }
    return windows;
}

bool IsWorker(const WindowFacts& window) {
    return window.className == kDialogClass && window.title == kWorkerTitle;
}

bool IsMessageBox(const WindowFacts& window) {
    return window.className == kDialogClass && !IsWorker(window);
}

void DismissBox(HWND box) {
    ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(box, IDOK)));
}

RunRecord Watch(ChildProcess& child, const WatchHooks& hooks) {
    RunRecord record;
    record.started = child.Started();
    if (!record.started) {
        return record;
    }
    HWND worker = nullptr;
    const auto noteWorkerGone = [&] {
        if (worker != nullptr && record.workerGoneAt == 0 && !::IsWindow(worker)) {
            record.workerGoneAt = NowFileTime();
        }
    };
    std::vector<HWND> boxesHandled;
    const ULONGLONG deadline = ::GetTickCount64() + kRunDeadlineMs;
    while (child.IsRunning() && ::GetTickCount64() < deadline) {
        noteWorkerGone();
        for (HWND hwnd : TopLevelWindowsOf(child.Id())) {
            WindowFacts facts = ReadWindow(hwnd);
            if (facts.className.empty() || IsSystemWindow(facts)) {
                continue;  // gone between listing and reading, or not the program's
            }
            Remember(record.windowsSeen, facts);
            if (IsMessageBox(facts)) {
                // Listed before its initialisation has run: act once it shows.
                if (facts.visible && !Contains(boxesHandled, hwnd) && Responds(hwnd)) {
                    facts = ReadWindow(hwnd);
                    boxesHandled.push_back(hwnd);
                    Remember(record.boxesSeen, facts);
                    if (hooks.onBox) {
                        hooks.onBox(child, facts);
                    } else {
                        DismissBox(hwnd);
                    }
                }
                continue;
            }
            record.anyWindowEverVisible = record.anyWindowEverVisible || facts.visible;
            // Inside its initialisation the worker answers nothing (unless a
            // box's modal loop runs): once it answers, it is ready for checks.
            if (IsWorker(facts) && worker == nullptr && Responds(hwnd)) {
                worker = hwnd;
                record.workerAnsweredAt = NowFileTime();
                if (hooks.onWorker) {
                    hooks.onWorker(child, ReadWindow(hwnd));
                }
            }
        }
        ::Sleep(kPollIntervalMs);
    }
    noteWorkerGone();
    record.ended = child.WaitForExit(kRespondTimeoutMs);
    record.exitCode = child.ExitCode();
    record.lifetimeMs = child.LifetimeMs();
    record.exitTime = child.ExitTime();
    return record;
}
