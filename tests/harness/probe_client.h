// The harness side of the in-process probe (see probe_protocol.h).
#pragma once

#include "tests/harness/probe_protocol.h"

class Probe {
public:
    // Hooks the given UI thread with the probe DLL beside the harness.
    explicit Probe(DWORD threadId);
    ~Probe();
    Probe(const Probe&) = delete;
    Probe& operator=(const Probe&) = delete;

    bool Ready() const { return m_hook != nullptr && m_report != nullptr; }
    // Runs the probe for the window inside its process. Returns false when no
    // report came back.
    bool Ask(HWND window, ProbeReport& report);

private:
    HMODULE m_dll = nullptr;
    HHOOK m_hook = nullptr;
    HANDLE m_mapping = nullptr;
    ProbeReport* m_report = nullptr;
    UINT m_message = 0;
};
