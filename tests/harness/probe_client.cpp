#include "tests/harness/probe_client.h"

#include "tests/harness/process_watch.h"

#include <string>

namespace {
constexpr wchar_t kProbeDllName[] = L"tolvane_probe.dll";

std::wstring BesideHarness(const wchar_t* fileName) {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring result = path;
    result.erase(result.find_last_of(L"\\/") + 1);
    return result + fileName;
}
}  // namespace

Probe::Probe(DWORD threadId) : m_message(::RegisterWindowMessageW(kProbeMessageName)) {
    m_mapping = ::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(ProbeReport), kProbeMappingName);
    if (m_mapping != nullptr) {
        m_report = static_cast<ProbeReport*>(::MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(ProbeReport)));
    }
    m_dll = ::LoadLibraryW(BesideHarness(kProbeDllName).c_str());
    if (m_dll == nullptr) {
        return;
    }
    auto hookProc = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(::GetProcAddress(m_dll, kProbeHookExport)));
    if (hookProc != nullptr) {
        m_hook = ::SetWindowsHookExW(WH_CALLWNDPROC, hookProc, m_dll, threadId);
    }
}

Probe::~Probe() {
    if (m_hook != nullptr) {
        ::UnhookWindowsHookEx(m_hook);
    }
    if (m_dll != nullptr) {
        ::FreeLibrary(m_dll);
    }
    if (m_report != nullptr) {
        ::UnmapViewOfFile(m_report);
    }
    if (m_mapping != nullptr) {
        ::CloseHandle(m_mapping);
    }
}

bool Probe::Ask(HWND window, ProbeReport& report) {
    if (!Ready()) {
        return false;
    }
    *m_report = ProbeReport{};
    DWORD_PTR result = 0;
    ::SendMessageTimeoutW(window, m_message, 0, 0, SMTO_ABORTIFHUNG, kRespondTimeoutMs, &result);
    report = *m_report;
    return report.processId != 0;
}
