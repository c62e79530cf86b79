// The Task Scheduler's history, as the event log API shows it: its channel
// switched on for the run and back after it, and the events of one task.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The channel's enabled state: 1 or 0, or -1 where it cannot be read.
int SchedulerHistoryEnabled();
bool EnableSchedulerHistory(bool enabled);

struct EventReading {
    bool read = false;
    std::wstring error;
    std::vector<unsigned> ids;  // in the order they were logged
};

// The event log's query for the events of TASK_NAME logged at or after
// SINCE (a FILETIME's count, UTC).
std::wstring EventQuery(const std::wstring& taskName, ULONGLONG since);
// The events of the task named TASK_NAME logged at or after SINCE (a
// FILETIME's count, UTC).
EventReading ReadTaskEvents(const wchar_t* taskName, ULONGLONG since);
