// The harness side of the in-process probe (see probe_protocol.h).
#pragma once

#include <memory>
#include <string>

#include "tests/harness/probe_protocol.h"
#include "tests/common/process_watch.h"

class Probe {
public:
    // Starts the probe host and waits until it has hooked the given UI
    // thread. Made while the program is still suspended, the hook is there
    // before the program's first window.
    Probe(const std::wstring& hostExe, DWORD threadId);
    // Tells the host to unhook and waits for it to end.
    ~Probe();
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    // Runs the probe for the window inside its process. Returns false when no
    // report came back.
    bool Ask(HWND window, ProbeAction action, ProbeReport& report);
    // The windows the program's process still had as it ended, once it has:
    // kWindowsLeftUnknown when the probe never saw that process end (it was
    // killed, or ended before its first window; the host, which loads the
    // probe too, reports its own end, not the program's).
    int WindowsLeftAtExit(DWORD processId) const;

private:
    HANDLE m_mapping = nullptr;
    ProbeReport* m_report = nullptr;
    HANDLE m_exitMapping = nullptr;
    ProbeExitReport* m_exitReport = nullptr;
    HANDLE m_readyEvent = nullptr;
    HANDLE m_stopEvent = nullptr;
    std::unique_ptr<ChildProcess> m_host;
    bool m_ready = false;
    UINT m_message = 0;
};
