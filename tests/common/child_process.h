// Starting a program under the harness's control, and reading how and when
// it ended.
#pragma once

#include <windows.h>

#include <string>

#include "tests/common/text.h"

// Every wait in the harness ends by itself within this bound.
constexpr DWORD kRunDeadlineMs = 30000;
constexpr DWORD kRespondTimeoutMs = 2000;

ULONGLONG NowFileTime();
double MillisecondsBetween(ULONGLONG fromFileTime, ULONGLONG toFileTime);

// A started copy of an executable. Killed on destruction if still running,
// so a failed check never leaves it behind.
class ChildProcess {
public:
    enum StartMode { kRunning, kSuspended };
    // Its standard handles go to NUL, as in a start-up task.
    explicit ChildProcess(const std::wstring& exePath, StartMode mode = kRunning, const std::wstring& arguments = {});
    // Lets a copy started suspended run.
    void Resume();
    // Ends it hard, as a crash or a task manager would.
    bool Terminate(UINT exitCode);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_info.hProcess != nullptr; }
    HANDLE Handle() const { return m_info.hProcess; }
    DWORD Id() const { return m_info.dwProcessId; }
    DWORD ThreadId() const { return m_info.dwThreadId; }
    bool IsRunning() const;
    // Waits for the end; false if it did not end in time (it is then killed).
    bool WaitForExit(DWORD timeoutMs);
    DWORD ExitCode() const;
    ULONGLONG CreationTime() const;
    ULONGLONG ExitTime() const;
    double LifetimeMs() const { return MillisecondsBetween(CreationTime(), ExitTime()); }

private:
    PROCESS_INFORMATION m_info = {};
};
