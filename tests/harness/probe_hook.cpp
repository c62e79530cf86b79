// The probe DLL: loaded by Wine into the program's process when the hook
// fires there. Answers the probe message by writing a ProbeReport, and
// writes a ProbeExitReport when the program's message loop gets its quit
// message.
#include <cstring>

#include "tests/common/product_facts.h"
#include "tests/harness/probe_protocol.h"

namespace {
// A window this small has a client area narrower and lower than an icon, so
// the icon's centred position is negative.
constexpr int kTinyWindowSize = 20;

BOOL CALLBACK FindIconChild(HWND child, LPARAM found) {
    wchar_t className[16] = {};
    ::GetClassNameW(child, className, 16);
    const LONG style = ::GetWindowLongW(child, GWL_STYLE);
    if (lstrcmpiW(className, L"Static") == 0 && (style & SS_TYPEMASK) == SS_ICON) {
        *reinterpret_cast<HWND*>(found) = child;
        return FALSE;
    }
    return TRUE;
}

UINT64 Handle(const void* handle) {
    return reinterpret_cast<UINT_PTR>(handle);
}

// The program's import slot of a function, or null.
void** FindImportSlot(HMODULE module, const char* dllName, const char* functionName) {
    auto* const base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) {
        return nullptr;
    }
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name != 0; ++entry) {
        if (lstrcmpiA(reinterpret_cast<const char*>(base + entry->Name), dllName) != 0) {
            continue;
        }
        const DWORD namesRva = entry->OriginalFirstThunk ? entry->OriginalFirstThunk : entry->FirstThunk;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + namesRva);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const auto* byName = reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<const char*>(byName->Name), functionName) == 0) {
                return reinterpret_cast<void**>(&slots->u1.Function);
            }
        }
    }
    return nullptr;
}

void WriteSlot(void** slot, void* value) {
    DWORD protection = 0;
    ::VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &protection);
    *slot = value;
    ::VirtualProtect(slot, sizeof(*slot), protection, &protection);
}

// Points the program's import of a user32 function at a stand-in of the
// same type while it lives, and back after.
template <typename Function>
class ScopedImportSwap {
public:
    ScopedImportSwap(const char* functionName, Function standIn)
        : m_slot(FindImportSlot(::GetModuleHandleW(nullptr), "user32.dll", functionName)) {
        if (m_slot != nullptr) {
            m_original = reinterpret_cast<Function>(*m_slot);
            WriteSlot(m_slot, reinterpret_cast<void*>(standIn));
        }
    }
    ~ScopedImportSwap() {
        if (m_slot != nullptr) {
            WriteSlot(m_slot, reinterpret_cast<void*>(m_original));
        }
    }
    ScopedImportSwap(const ScopedImportSwap&) = delete;
    ScopedImportSwap& operator=(const ScopedImportSwap&) = delete;

    // False when the program has no such import.
    bool Swapped() const { return m_slot != nullptr; }
    Function Original() const { return m_original; }

private:
    void** m_slot;
    Function m_original = nullptr;
};

// What one probe paint records; reached from the stand-ins below, which run
// on the program's thread inside that paint.
struct PaintWatch {
    PaintRecord* record = nullptr;
    ProbeReport* failing = nullptr;  // set while BeginPaint is made to fail
    WNDPROC windowProc = nullptr;
    decltype(&::DrawIcon) drawIcon = nullptr;
    decltype(&::BeginPaint) beginPaint = nullptr;
    decltype(&::EndPaint) endPaint = nullptr;
};

PaintWatch& Watch() {
    static PaintWatch watch;
    return watch;
}

BOOL WINAPI RecordDrawIcon(HDC dc, int x, int y, HICON icon) {
    if (PaintRecord* record = Watch().record) {
        ++record->drawIcons;
        record->drawIconDc = Handle(dc);
        record->drawIconIcon = Handle(icon);
        record->drawIconX = x;
        record->drawIconY = y;
    }
    return Watch().drawIcon(dc, x, y, icon);
}

HDC WINAPI RecordBeginPaint(HWND window, PAINTSTRUCT* paint) {
    if (ProbeReport* failing = Watch().failing) {
        ++failing->failedBeginPaints;
        *paint = PAINTSTRUCT{};
        return nullptr;
    }
    const HDC dc = Watch().beginPaint(window, paint);
    if (PaintRecord* record = Watch().record) {
        ++record->beginPaints;
        record->beganDc = Handle(dc);
    }
    return dc;
}

BOOL WINAPI RecordEndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (ProbeReport* failing = Watch().failing) {
        ++failing->endPaintsAfterFailure;
        return FALSE;
    }
    if (PaintRecord* record = Watch().record) {
        ++record->endPaints;
        record->endedDc = Handle(paint->hdc);
    }
    return Watch().endPaint(window, paint);
}

LRESULT CALLBACK RecordIconErase(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_ICONERASEBKGND) {
        if (PaintRecord* record = Watch().record) {
            ++record->iconErases;
            record->iconEraseDc = static_cast<UINT64>(wParam);
            record->iconEraseLParam = static_cast<INT64>(lParam);
        }
    }
    return ::CallWindowProcW(Watch().windowProc, window, message, wParam, lParam);
}

// Sends the window WM_PAINT as it is, minimised (WS_MINIMIZE, which is what
// IsIconic reads) at its own size and at a tiny size, watching its
// WM_ICONERASEBKGND and its DrawIcon calls. Puts everything back after.
void WatchPainting(HWND window, ProbeReport& report) {
    const ScopedImportSwap<decltype(&::DrawIcon)> drawIcon("DrawIcon", &RecordDrawIcon);
    const ScopedImportSwap<decltype(&::BeginPaint)> beginPaint("BeginPaint", &RecordBeginPaint);
    const ScopedImportSwap<decltype(&::EndPaint)> endPaint("EndPaint", &RecordEndPaint);
    report.drawIconHooked = drawIcon.Swapped();
    report.paintContextHooked = beginPaint.Swapped() && endPaint.Swapped();
    if (!drawIcon.Swapped() || !report.paintContextHooked) {
        return;
    }
    PaintWatch& watch = Watch();
    watch.drawIcon = drawIcon.Original();
    watch.beginPaint = beginPaint.Original();
    watch.endPaint = endPaint.Original();
    const WNDPROC recordIconErase = &RecordIconErase;
    watch.windowProc = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(recordIconErase)));

    const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
    RECT frame = {};
    ::GetWindowRect(window, &frame);
    const SIZE ownSize = {frame.right - frame.left, frame.bottom - frame.top};
    struct Setting {
        bool minimised;
        SIZE size;
    };
    // WS_MINIMIZE cannot be taken back through the style, so the window is
    // painted as it is first, and left minimised (and still hidden).
    const Setting settings[kProbePaints] = {
        {false, ownSize}, {true, ownSize}, {true, {kTinyWindowSize, kTinyWindowSize}}};
    constexpr UINT kResizeOnly = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    for (int paint = 0; paint < kProbePaints; ++paint) {
        const Setting& setting = settings[paint];
        PaintRecord& record = report.paints[paint];
        ::SetWindowPos(window, nullptr, 0, 0, setting.size.cx, setting.size.cy, kResizeOnly);
        ::SetWindowLongPtrW(window, GWL_STYLE, setting.minimised ? (style | WS_MINIMIZE) : (style & ~WS_MINIMIZE));
        RECT client = {};
        ::GetClientRect(window, &client);
        record.minimised = setting.minimised;
        record.clientWidth = client.right - client.left;
        record.clientHeight = client.bottom - client.top;
        record.iconWidth = ::GetSystemMetrics(SM_CXICON);
        record.iconHeight = ::GetSystemMetrics(SM_CYICON);
        watch.record = &record;
        ::SendMessageW(window, WM_PAINT, 0, 0);
        watch.record = nullptr;
        ::SetWindowLongPtrW(window, GWL_STYLE, style);
    }
    // Minimised, the program paints through its own paint context.
    ::SetWindowLongPtrW(window, GWL_STYLE, style | WS_MINIMIZE);
    watch.failing = &report;
    ::SendMessageW(window, WM_PAINT, 0, 0);
    watch.failing = nullptr;
    ::SetWindowLongPtrW(window, GWL_STYLE, style);
    ::SetWindowPos(window, nullptr, 0, 0, ownSize.cx, ownSize.cy, kResizeOnly);
    ::SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(watch.windowProc));
}

// What one command watch counts; reached from the stand-in below, which
// runs on the program's thread inside the command's SendMessageW.
struct CommandWatch {
    WORD commandId = 0;
    INT64 passedOn = 0;
    decltype(&::CallWindowProcW) callWindowProc = nullptr;
};

CommandWatch& Commands() {
    static CommandWatch watch;
    return watch;
}

LRESULT WINAPI RecordPassedOnCommand(WNDPROC original, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CommandWatch& watch = Commands();
    if (message == WM_COMMAND && LOWORD(wParam) == watch.commandId) {
        ++watch.passedOn;
    }
    return watch.callWindowProc(original, window, message, wParam, lParam);
}

// Sends Help, and a command nothing handles, as a menu would, counting how
// often the program passes each on to the window's original procedure. The
// unhandled one shows the count sees what it must.
void WatchCommands(HWND window, ProbeReport& report) {
    const ScopedImportSwap<decltype(&::CallWindowProcW)> callWindowProc("CallWindowProcW", &RecordPassedOnCommand);
    report.callWindowProcHooked = callWindowProc.Swapped();
    if (!callWindowProc.Swapped()) {
        return;
    }
    CommandWatch& watch = Commands();
    watch.callWindowProc = callWindowProc.Original();
    const struct {
        WORD commandId;
        INT64& passedOn;
    } commands[] = {{kHelpCommandId, report.helpPassedOn}, {kUnhandledCommandId, report.unhandledPassedOn}};
    for (const auto& command : commands) {
        watch.commandId = command.commandId;
        watch.passedOn = 0;
        ::SendMessageW(window, WM_COMMAND, MAKEWPARAM(command.commandId, 0), 0);
        command.passedOn = watch.passedOn;
    }
}

void Report(HWND window, WPARAM action) {
    const HANDLE mapping = ::OpenFileMappingW(FILE_MAP_WRITE, FALSE, kProbeMappingName);
    if (mapping == nullptr) {
        return;
    }
    if (auto* report = static_cast<ProbeReport*>(::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(ProbeReport)))) {
        HWND iconChild = nullptr;
        ::EnumChildWindows(window, &FindIconChild, reinterpret_cast<LPARAM>(&iconChild));
        report->bigIcon = static_cast<UINT64>(::SendMessageW(window, WM_GETICON, ICON_BIG, 0));
        report->smallIcon = static_cast<UINT64>(::SendMessageW(window, WM_GETICON, ICON_SMALL, 0));
        report->appIcon = Handle(::LoadIconW(::GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kAppIconId)));
        report->childIcon = iconChild ? static_cast<UINT64>(::SendMessageW(iconChild, STM_GETICON, 0, 0)) : 0;
        report->warningIcon = Handle(::LoadIconW(nullptr, IDI_WARNING));
        report->errorIcon = Handle(::LoadIconW(nullptr, IDI_ERROR));
        if (action == kProbeWorker) {
            report->dragIcon = static_cast<UINT64>(::SendMessageW(window, WM_QUERYDRAGICON, 0, 0));
            WatchPainting(window, *report);
            WatchCommands(window, *report);
        }
        // Last: the harness reads a report as complete once this is set.
        report->processId = ::GetCurrentProcessId();
        ::UnmapViewOfFile(report);
    }
    ::CloseHandle(mapping);
}

BOOL CALLBACK CountProgramWindow(HWND window, LPARAM count) {
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    wchar_t className[16] = {};
    ::GetClassNameW(window, className, 16);
    // Every UI thread has the input method's windows: they are not the program's.
    const bool system = lstrcmpW(className, L"IME") == 0 || lstrcmpW(className, L"MSCTFIME UI") == 0;
    *reinterpret_cast<INT64*>(count) += processId == ::GetCurrentProcessId() && !system;
    return TRUE;
}

// The message loop has its quit message: a window the program still has now
// it leaves behind, and it dies with the thread, too late for anyone outside
// to see it.
void ReportExit() {
    const HANDLE mapping = ::OpenFileMappingW(FILE_MAP_WRITE, FALSE, kProbeExitMappingName);
    if (mapping == nullptr) {
        return;
    }
    if (auto* report = static_cast<ProbeExitReport*>(::MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(ProbeExitReport)))) {
        INT64 windows = 0;
        ::EnumWindows(&CountProgramWindow, reinterpret_cast<LPARAM>(&windows));
        report->windowsLeft = windows;
        report->processId = ::GetCurrentProcessId();
        ::UnmapViewOfFile(report);
    }
    ::CloseHandle(mapping);
}
BOOL WINAPI ReportAtQuit(MSG* message, HWND window, UINT first, UINT last);

// The program's GetMessageW, for good: this DLL stays loaded for the
// process's life, since the import now leads here.
const ScopedImportSwap<decltype(&::GetMessageW)>& QuitWatch() {
    static const ScopedImportSwap<decltype(&::GetMessageW)> swap("GetMessageW", &ReportAtQuit);
    return swap;
}

BOOL WINAPI ReportAtQuit(MSG* message, HWND window, UINT first, UINT last) {
    const BOOL result = QuitWatch().Original()(message, window, first, last);
    if (result == 0) {
        ReportExit();
    }
    return result;
}

// Once, on the program's thread, outside the loader's lock (the hook runs
// before the program's first window has its first message).
void WatchForQuit() {
    static const bool watching = [] {
        HMODULE self = nullptr;
        ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                             reinterpret_cast<LPCWSTR>(&ReportAtQuit), &self);
        return QuitWatch().Swapped();
    }();
    static_cast<void>(watching);
}
}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK TolvaneProbeHook(int code, WPARAM wParam, LPARAM lParam) {
    static const UINT probeMessage = ::RegisterWindowMessageW(kProbeMessageName);
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    WatchForQuit();
    if (code == HC_ACTION && message->message == probeMessage) {
        Report(message->hwnd, message->wParam);
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}
