#include "tests/common/child_process.h"

namespace {
constexpr double kFileTimeUnitsPerMs = 10000.0;
constexpr UINT kKilledByHarness = 0xDEAD;

ULONGLONG ToUInt64(const FILETIME& time) {
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}
}  // namespace

ULONGLONG NowFileTime() {
    FILETIME now;
    ::GetSystemTimePreciseAsFileTime(&now);
    return ToUInt64(now);
}

double MillisecondsBetween(ULONGLONG fromFileTime, ULONGLONG toFileTime) {
    return (static_cast<double>(toFileTime) - static_cast<double>(fromFileTime)) / kFileTimeUnitsPerMs;
}

ChildProcess::ChildProcess(const std::wstring& exePath, StartMode mode, const std::wstring& arguments) {
    const std::wstring path = ToWindowsPath(exePath);
    std::wstring commandLine = L"\"" + path + L"\"";
    if (!arguments.empty()) {
        commandLine += L" " + arguments;
    }
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    const HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                     OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
    const DWORD flags = mode == kSuspended ? CREATE_SUSPENDED : 0;
    if (!::CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr, nullptr, &startup, &m_info)) {
        m_info = {};
    }
    if (nul != INVALID_HANDLE_VALUE) {
        ::CloseHandle(nul);
    }
}

bool ChildProcess::Terminate(UINT exitCode) {
    return m_info.hProcess != nullptr && ::TerminateProcess(m_info.hProcess, exitCode) != FALSE;
}

void ChildProcess::Resume() {
    if (m_info.hThread != nullptr) {
        ::ResumeThread(m_info.hThread);
    }
}

ChildProcess::~ChildProcess() {
    if (m_info.hProcess == nullptr) {
        return;
    }
    if (IsRunning()) {
        ::TerminateProcess(m_info.hProcess, kKilledByHarness);
        ::WaitForSingleObject(m_info.hProcess, kRunDeadlineMs);
    }
    ::CloseHandle(m_info.hThread);
    ::CloseHandle(m_info.hProcess);
}

bool ChildProcess::IsRunning() const {
    return m_info.hProcess != nullptr && ::WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT;
}

bool ChildProcess::WaitForExit(DWORD timeoutMs) {
    if (m_info.hProcess == nullptr) {
        return false;
    }
    if (::WaitForSingleObject(m_info.hProcess, timeoutMs) == WAIT_OBJECT_0) {
        return true;
    }
    ::TerminateProcess(m_info.hProcess, kKilledByHarness);
    ::WaitForSingleObject(m_info.hProcess, kRunDeadlineMs);
    return false;
}

DWORD ChildProcess::ExitCode() const {
    DWORD code = 0;
    ::GetExitCodeProcess(m_info.hProcess, &code);
    return code;
}

ULONGLONG ChildProcess::CreationTime() const {
    FILETIME creation, exit, kernel, user;
    ::GetProcessTimes(m_info.hProcess, &creation, &exit, &kernel, &user);
    return ToUInt64(creation);
}

ULONGLONG ChildProcess::ExitTime() const {
    FILETIME creation, exit, kernel, user;
    ::GetProcessTimes(m_info.hProcess, &creation, &exit, &kernel, &user);
    return ToUInt64(exit);
}
