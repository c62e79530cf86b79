// What Wine's relay trace of a run shows: the program's calls in their
// designed order, and the DLL search limited before anything else.

#include <windows.h>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/harness/groups.h"
#include "tests/common/pe_file.h"
#include "tests/harness/planted_dll.h"
#include "tests/harness/relay_trace.h"

namespace {

// The functions whose calls the relay trace lists: those of the designed
// sequence, and those the program must never make (creating the driver's
// key, repositioning its window, a message box in a normal run).
constexpr wchar_t kTracedFunctions[] =
    L"CreateMutexW;ReleaseMutex;InitCommonControlsEx;CreateDialogIndirectParamW;CreateDialogParamW;"
    L"SendMessageW;SetWindowLongW;SetWindowLongPtrW;SetWindowPos;MoveWindow;ShowWindow;"
    L"RegOpenKeyW;RegOpenKeyExW;RegCreateKeyW;RegCreateKeyExW;RegSetValueW;RegSetValueExW;RegCloseKey;"
    L"SetTimer;KillTimer;DestroyWindow;MessageBoxW";
// comctl32's own trace prints the class set it was asked to register.
constexpr wchar_t kCommonControlsChannel[] = L"trace+commctrl";
constexpr DWORD kHklm = 0x80000002;
constexpr DWORD kGwlExStyle = static_cast<DWORD>(GWL_EXSTYLE);
constexpr char kWin95ClassesTrace[] = "0xff";

// What the earlier calls gave, for the later ones to be compared with.
struct CallContext {
    UINT64 mutex = 0;
    UINT64 worker = 0;
    UINT64 icon = 0;
    UINT64 key = 0;
};

struct ExpectedCall {
    const char* step;
    std::vector<std::string> functions;  // the x86 and x64 names may differ
    bool (*matches)(const TracedCall&, CallContext&);
};

bool IsStyleChange(const TracedCall& call) {
    return (call.function == "SetWindowLongW" || call.function == "SetWindowLongPtrW") && call.Low32(1) == kGwlExStyle;
}

const std::vector<ExpectedCall>& DesignedCalls() {
    static const std::vector<ExpectedCall> calls = {
        {"guard: CreateMutexW(NULL, TRUE, the instance name)", {"CreateMutexW"},
         [](const TracedCall& c, CallContext& context) {
             context.mutex = c.result;
             return c.Number(0) == 0 && c.Low32(1) == TRUE && c.Text(2) == Narrow(kInstanceMutexName);
         }},
        {"guard released at once: ReleaseMutex(that handle)", {"ReleaseMutex"},
         [](const TracedCall& c, CallContext& context) { return context.mutex != 0 && c.Number(0) == context.mutex; }},
        {"common controls: size 8 accepted, ICC_WIN95_CLASSES (0xff)", {"InitCommonControlsEx"},
         [](const TracedCall& c, CallContext&) { return c.returned && c.result == TRUE && c.detail == kWin95ClassesTrace; }},
        {"worker dialog created with no parent", {"CreateDialogIndirectParamW", "CreateDialogParamW"},
         [](const TracedCall& c, CallContext& context) {
             context.worker = c.result;
             return c.returned && c.result != 0 && c.Number(2) == 0;
         }},
        {"big icon: WM_SETICON ICON_BIG", {"SendMessageW"},
         [](const TracedCall& c, CallContext& context) {
             context.icon = c.Number(3);
             return c.Number(0) == context.worker && c.Low32(1) == WM_SETICON && c.Low32(2) == ICON_BIG && context.icon != 0;
         }},
        {"small icon: WM_SETICON ICON_SMALL, the same icon", {"SendMessageW"},
         [](const TracedCall& c, CallContext& context) {
             return c.Number(0) == context.worker && c.Low32(1) == WM_SETICON && c.Low32(2) == ICON_SMALL &&
                    c.Number(3) == context.icon;
         }},
        {"style change: tool window, no application window", {"SetWindowLongW", "SetWindowLongPtrW"},
         [](const TracedCall& c, CallContext& context) {
             return c.Number(0) == context.worker && IsStyleChange(c) && (c.Low32(2) & WS_EX_TOOLWINDOW) != 0 &&
                    (c.Low32(2) & WS_EX_APPWINDOW) == 0;
         }},
        {"driver key opened (never created): RegOpenKeyW(HKLM, path)", {"RegOpenKeyW"},
         [](const TracedCall& c, CallContext&) { return c.Low32(0) == kHklm && c.Text(1) == Narrow(kDeviceKeyPath); }},
        {"value written: the port's value, REG_DWORD, 4 bytes", {"RegSetValueExW"},
         [](const TracedCall& c, CallContext& context) {
             context.key = c.Number(0);
             return c.Text(1) == Narrow(kPortValueName) && c.Low32(2) == 0 && c.Low32(3) == REG_DWORD && c.Low32(5) == sizeof(DWORD);
         }},
        // The key the program opened it closes once the write is done.
        {"key closed: RegCloseKey(that key)", {"RegCloseKey"},
         [](const TracedCall& c, CallContext& context) { return context.key != 0 && c.Number(0) == context.key; }},
        {"close timer: SetTimer(worker, the close timer, the delay, NULL)", {"SetTimer"},
         [](const TracedCall& c, CallContext& context) {
             return c.Number(0) == context.worker && c.Number(1) == kTimerClose && c.Low32(2) == static_cast<DWORD>(kCloseDelayMs) && c.Number(3) == 0;
         }},
        {"at the timer: KillTimer(worker, the close timer)", {"KillTimer"},
         [](const TracedCall& c, CallContext& context) { return c.Number(0) == context.worker && c.Number(1) == kTimerClose; }},
        {"then DestroyWindow(worker)", {"DestroyWindow"},
         [](const TracedCall& c, CallContext& context) { return c.Number(0) == context.worker; }},
    };
    return calls;
}

std::string Describe(const TracedCall& call) {
    std::string text = call.function + "(";
    for (size_t i = 0; i < call.arguments.size(); ++i) {
        text += (i ? "," : "") + call.arguments[i];
    }
    text += ")";
    if (call.returned) {
        char result[32];
        std::snprintf(result, sizeof(result), " = %llx", call.result);
        text += result;
    }
    return call.detail.empty() ? text : text + " [" + call.detail + "]";
}

// The calls that the exe's own image made, read from what its traced run
// added to the log.
bool ReadCallsOfExe(Checks& checks, const StandardErrorLog& log, const std::wstring& exe, std::vector<TracedCall>& calls) {
    const std::string trace = log.ReadNew();
    PeFacts image;
    std::string error;
    UINT64 base = 0;
    std::string thread;
    const std::wstring exeName = exe.substr(exe.find_last_of(L"\\/") + 1);
    const bool read = ReadPeFile(ToWindowsPath(exe), image, error);  // before its message reads the error
    if (!checks.Expect(read, "cannot read the exe: %s", error.c_str()) ||
        !checks.Expect(FindModuleBase(trace, exeName, base, thread), "the trace does not say where the exe was loaded (%zu bytes)", trace.size())) {
        return false;
    }
    calls = CallsMadeBy(trace, thread, base, image.sizeOfImage);
    return true;
}

void PrintCalls(const std::vector<TracedCall>& calls, size_t limit = SIZE_MAX) {
    std::printf("  the program's calls were%s:\n", calls.size() > limit ? " (the first of them)" : "");
    for (size_t i = 0; i < calls.size() && i < limit; ++i) {
        std::printf("    %s\n", Describe(calls[i]).c_str());
    }
}

}  // namespace

namespace {

// Compared up to the first difference; after that, the whole list says more
// than a cascade of shifted steps would.
void ExpectDesignedCalls(Checks& checks, const std::vector<TracedCall>& traced) {
    // Binding a window to its object is the framework's own business.
    std::vector<TracedCall> calls;
    for (const TracedCall& call : traced) {
        if (call.function.rfind("SetWindowLong", 0) != 0 || IsStyleChange(call)) {
            calls.push_back(call);
        }
    }
    const auto& expected = DesignedCalls();
    CallContext context;
    for (size_t i = 0; i < std::max(calls.size(), expected.size()); ++i) {
        bool same = false;
        if (i >= calls.size()) {
            checks.Expect(false, "step %zu missing: %s", i + 1, expected[i].step);
        } else if (i >= expected.size()) {
            checks.Expect(false, "an extra call after the designed ones: %s", Describe(calls[i]).c_str());
        } else {
            const auto& names = expected[i].functions;
            same = std::find(names.begin(), names.end(), calls[i].function) != names.end() &&
                   expected[i].matches(calls[i], context);
            checks.Expect(same, "step %zu, %s: the call was %s", i + 1, expected[i].step, Describe(calls[i]).c_str());
        }
        if (!same) {
            PrintCalls(calls);
            break;
        }
    }
    std::printf("  %zu calls of the program traced, %zu designed\n", calls.size(), expected.size());
}

}  // namespace

int CallOrder(const Programs& programs) {
    Checks checks("calls");
    // The value already 0 is written all the same: only the trace of the
    // write tells that from no write, since the registry ends the same.
    struct Start {
        const char* name;
        std::function<void()> prepare;
    };
    const Start starts[] = {
        {"the port's value 1 beside other ports", PrepareDriverWithPorts},
        {"the port's value already 0, written again",
         [] {
             PrepareDriverWithPorts();
             SetValue(kDeviceKeyPath, kPortValueName, REG_DWORD, DwordValue(0).data);
         }},
    };
    for (const Start& start : starts) {
        checks.Case(std::string("a normal run, ") + start.name + ": the program's own calls, in the designed order, and none other of those traced");
        const StandardErrorLog log;
        if (!checks.Expect(log.Available(), "TOLVANE_WINE_STDERR names no file for Wine's trace")) {
            return checks.Failures();
        }
        RunScenario(checks, start.prepare, TreeAfter::PortValueOff, [&] {
            RunRecord run;
            {
                ScopedRelayTrace relay(kTracedFunctions, kCommonControlsChannel);
                run = RunAndWatch(programs, programs.tolvane);
            }
            ExpectQuietNormalRun(checks, run);
        });
        std::vector<TracedCall> traced;
        if (ReadCallsOfExe(checks, log, programs.tolvane, traced)) {
            ExpectDesignedCalls(checks, traced);
        }
    }
    return checks.Failures();
}

namespace {

// A DLL that the process loads by bare name after its start: Wine's input
// method support loads the one named after the prefix's graphics driver
// ("null" in the test prefixes) when the first window is made. Planted
// beside the exe under that name, it is found there unless the exe's folder
// has left the search.
constexpr wchar_t kBareNameLoadedDll[] = L"null.dll";
constexpr wchar_t kPlantingFolder[] = L"tolvane-planted";
constexpr size_t kStartCallsShown = 12;

// The loader runs the image's thread-local-storage callback before its
// entry point, and the runtime's callback sets up a critical section.
// Nothing else of the image may run before the search is limited.
bool RunsBeforeEntry(const TracedCall& call) {
    return call.function == "RtlInitializeCriticalSection" || call.function == "InitializeCriticalSection";
}

// A fresh folder holding a copy of the exe with the planted DLL beside it,
// and the event that DLL sets if it is ever loaded. The folder goes with
// both files on destruction.
class PlantedFolder {
public:
    PlantedFolder(const std::wstring& exe, const std::wstring& plantedDll)
        : m_loaded(::CreateEventW(nullptr, TRUE, FALSE, kPlantedDllLoadedEvent)) {
        wchar_t temp[MAX_PATH] = {};
        ::GetTempPathW(MAX_PATH, temp);
        m_folder = std::wstring(temp) + kPlantingFolder;
        m_exe = m_folder + exe.substr(exe.find_last_of(L"\\/"));
        m_dll = m_folder + L"\\" + kBareNameLoadedDll;
        ::CreateDirectoryW(m_folder.c_str(), nullptr);
        m_ready = m_loaded != nullptr && ::CopyFileW(ToWindowsPath(exe).c_str(), m_exe.c_str(), FALSE) &&
                  ::CopyFileW(ToWindowsPath(plantedDll).c_str(), m_dll.c_str(), FALSE);
    }
    ~PlantedFolder() {
        if (m_loaded != nullptr) {
            ::CloseHandle(m_loaded);
        }
        ::DeleteFileW(m_exe.c_str());
        ::DeleteFileW(m_dll.c_str());
        ::RemoveDirectoryW(m_folder.c_str());
    }
    PlantedFolder(const PlantedFolder&) = delete;
    PlantedFolder& operator=(const PlantedFolder&) = delete;

    bool Ready() const { return m_ready; }
    const std::wstring& Exe() const { return m_exe; }
    bool DllLoaded() const { return ::WaitForSingleObject(m_loaded, 0) == WAIT_OBJECT_0; }

private:
    HANDLE m_loaded;
    std::wstring m_folder, m_exe, m_dll;
    bool m_ready = false;
};

struct StartStep {
    const char* step;
    const char* function;
    bool (*matches)(const TracedCall&);
};

bool IsEmptyText(const TracedCall& call, size_t index) {
    return index < call.arguments.size() && call.arguments[index].find("L\"\"") != std::string::npos;
}

}  // namespace

int DllSearch(const Programs& programs) {
    struct Case {
        const char* name;
        const std::wstring* exe;
        std::vector<StartStep> start;  // the image's first calls, after the loader's
        const char* neverCalled;
        bool plantedDllLoaded;
    };
    const std::vector<Case> cases = {
        {"limited to System32 first, before the C runtime starts; a DLL planted beside the exe stays unloaded",
         &programs.tolvane,
         {{"kernel32 found: GetModuleHandleW(\"kernel32.dll\")", "GetModuleHandleW",
           [](const TracedCall& c) { return c.Text(0) == "kernel32.dll" && c.returned && c.result != 0; }},
          {"looked up: GetProcAddress(kernel32, \"SetDefaultDllDirectories\"), found", "GetProcAddress",
           [](const TracedCall& c) { return c.Text(1) == "SetDefaultDllDirectories" && c.returned && c.result != 0; }},
          {"SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) succeeded", "SetDefaultDllDirectories",
           [](const TracedCall& c) { return c.Low32(0) == LOAD_LIBRARY_SEARCH_SYSTEM32 && c.returned && c.result == TRUE; }}},
         "SetDllDirectoryW",
         false},
        // The fallback takes the current folder out of the search, not the
        // exe's own: so the planted DLL loads, which shows it is bait the
        // process would take.
        {"without SetDefaultDllDirectories: SetDllDirectoryW(\"\") first; the planted DLL still loads",
         &programs.noDefaultDllDirectories,
         {{"fallback: SetDllDirectoryW(\"\") succeeded", "SetDllDirectoryW",
           [](const TracedCall& c) { return IsEmptyText(c, 0) && c.returned && c.result == TRUE; }}},
         "SetDefaultDllDirectories",
         true},
    };
    Checks checks("dll_search");
    for (const auto& test : cases) {
        checks.Case(test.name);
        const StandardErrorLog log;
        const PlantedFolder folder(*test.exe, programs.plantedDll);
        if (!checks.Expect(log.Available(), "TOLVANE_WINE_STDERR names no file for Wine's trace") ||
            !checks.Expect(folder.Ready(), "cannot plant the DLL beside a copy of the exe")) {
            continue;
        }
        RunScenario(checks, TreeAfter::PortValueOff, [&] {
            RunRecord run;
            {
                // Every function: nothing the image calls before the limit may go unseen.
                ScopedRelayTrace relay(L"", L"");
                run = RunAndWatch(programs, folder.Exe());
            }
            ExpectQuietNormalRun(checks, run);
        });
        const bool loaded = folder.DllLoaded();
        checks.Expect(loaded == test.plantedDllLoaded, "the %ls planted beside the exe was %s", kBareNameLoadedDll,
                      loaded ? "loaded" : "not loaded");

        std::vector<TracedCall> calls;
        if (!ReadCallsOfExe(checks, log, folder.Exe(), calls)) {
            continue;
        }
        size_t next = 0;
        while (next < calls.size() && RunsBeforeEntry(calls[next])) {
            ++next;
        }
        for (const StartStep& step : test.start) {
            const bool same = next < calls.size() && calls[next].function == step.function && step.matches(calls[next]);
            if (!checks.Expect(same, "%s: the call was %s", step.step,
                               next < calls.size() ? Describe(calls[next]).c_str() : "none")) {
                PrintCalls(calls, kStartCallsShown);
                break;
            }
            ++next;
        }
        for (const TracedCall& call : calls) {
            checks.Expect(call.function != test.neverCalled, "%s called: %s", test.neverCalled, Describe(call).c_str());
        }
        std::printf("  %zu calls of the program traced; the planted DLL was %s\n", calls.size(), loaded ? "loaded" : "not loaded");
    }
    return checks.Failures();
}
