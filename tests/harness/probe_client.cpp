#include "tests/harness/probe_client.h"

#include <cstdio>

Probe::Probe(const std::wstring& hostExe, DWORD threadId) : m_message(::RegisterWindowMessageW(kProbeMessageName)) {
    m_mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(ProbeReport), kProbeMappingName);
    if (m_mapping != nullptr) {
        m_report = static_cast<ProbeReport*>(::MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ProbeReport)));
    }
    m_exitMapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(ProbeExitReport), kProbeExitMappingName);
    if (m_exitMapping != nullptr) {
        m_exitReport = static_cast<ProbeExitReport*>(::MapViewOfFile(m_exitMapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ProbeExitReport)));
    }
    m_readyEvent = ::CreateEventW(nullptr, TRUE, FALSE, kProbeReadyEventName);
    m_stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, kProbeStopEventName);
    if (m_report == nullptr || m_exitReport == nullptr || m_readyEvent == nullptr || m_stopEvent == nullptr) {
        return;
    }
    *m_exitReport = ProbeExitReport{};
    m_host = std::make_unique<ChildProcess>(hostExe, ChildProcess::kRunning, std::to_wstring(threadId));
    const HANDLE waits[] = {m_readyEvent, m_host->Handle()};
    m_ready = m_host->Started() &&
              ::WaitForMultipleObjects(2, waits, FALSE, kRunDeadlineMs) == WAIT_OBJECT_0;
    if (!m_ready) {
        std::printf("  the probe host did not hook the program (exit %lu)\n", m_host->ExitCode());
    }
}

Probe::~Probe() {
    if (m_host != nullptr) {
        ::SetEvent(m_stopEvent);
        m_host->WaitForExit(kRespondTimeoutMs);
    }
    for (HANDLE event : {m_readyEvent, m_stopEvent}) {
        if (event != nullptr) {
            ::CloseHandle(event);
        }
    }
    for (const void* view : {static_cast<const void*>(m_report), static_cast<const void*>(m_exitReport)}) {
        if (view != nullptr) {
            ::UnmapViewOfFile(view);
        }
    }
    for (HANDLE mapping : {m_mapping, m_exitMapping}) {
        if (mapping != nullptr) {
            ::CloseHandle(mapping);
        }
    }
}

int Probe::WindowsLeftAtExit(DWORD processId) const {
    return m_ready && m_exitReport->processId == processId ? static_cast<int>(m_exitReport->windowsLeft) : kWindowsLeftUnknown;
}

bool Probe::Ask(HWND window, ProbeAction action, ProbeReport& report) {
    if (!m_ready) {
        return false;
    }
    *m_report = ProbeReport{};
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(window, m_message, action, 0, SMTO_ABORTIFHUNG, kRespondTimeoutMs, &result);
    report = *m_report;
    return report.processId != 0;
}
