#include "tests/pilot/events.h"

#include <winevt.h>

#include <cwchar>

#include "tests/common/unique_handle.h"

namespace {

constexpr wchar_t kChannel[] = L"Microsoft-Windows-TaskScheduler/Operational";
constexpr DWORD kBatch = 16;
// EvtNext waits this long for a batch; a time-out sets ERROR_TIMEOUT, which
// on a large history is no failure: the reading tries again, a few times.
constexpr DWORD kBatchWaitMs = 10 * 1000;
constexpr int kTimeoutsAllowed = 3;

// An event log handle: a query, a channel's configuration, an event.
struct EventHandleTraits {
    using Handle = EVT_HANDLE;
    static Handle None() { return nullptr; }
    static void Close(Handle handle) { ::EvtClose(handle); }
};
using EventHandle = UniqueHandle<EventHandleTraits>;

std::wstring Failure(const wchar_t* what) {
    return std::wstring(what) + L" failed: error " + std::to_wstring(::GetLastError());
}

// The event's ID and creation time, from its system values.
bool ReadSystemValues(EVT_HANDLE context, EVT_HANDLE event, unsigned& id, ULONGLONG& created) {
    DWORD used = 0, count = 0;
    if (::EvtRender(context, event, EvtRenderEventValues, 0, nullptr, &used, &count) ||
        ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        return false;
    }
    // The values, and the texts they point into, in one buffer.
    std::vector<EVT_VARIANT> values(used / sizeof(EVT_VARIANT) + 1);
    if (!::EvtRender(context, event, EvtRenderEventValues, static_cast<DWORD>(values.size() * sizeof(EVT_VARIANT)), values.data(),
                     &used, &count) ||
        count <= EvtSystemTimeCreated) {
        return false;
    }
    id = values[EvtSystemEventID].UInt16Val;
    created = values[EvtSystemTimeCreated].FileTimeVal;
    return true;
}

}  // namespace

int SchedulerHistoryEnabled() {
    EventHandle config(::EvtOpenChannelConfig(nullptr, kChannel, 0));
    EVT_VARIANT value = {};
    DWORD used = 0;
    if (!config.Valid() ||
        !::EvtGetChannelConfigProperty(config.Get(), EvtChannelConfigEnabled, 0, sizeof value, &value, &used) ||
        value.Type != EvtVarTypeBoolean) {
        return -1;
    }
    return value.BooleanVal ? 1 : 0;
}

bool EnableSchedulerHistory(bool enabled) {
    EventHandle config(::EvtOpenChannelConfig(nullptr, kChannel, 0));
    EVT_VARIANT value = {};
    value.Type = EvtVarTypeBoolean;
    value.BooleanVal = enabled;
    return config.Valid() && ::EvtSetChannelConfigProperty(config.Get(), EvtChannelConfigEnabled, 0, &value) &&
           ::EvtSaveChannelConfig(config.Get(), 0);
}

std::wstring EventQuery(const std::wstring& taskName, ULONGLONG since) {
    FILETIME time = {static_cast<DWORD>(since), static_cast<DWORD>(since >> 32)};
    SYSTEMTIME utc = {};
    ::FileTimeToSystemTime(&time, &utc);
    wchar_t stamp[sizeof "2000-01-01T00:00:00.000Z"] = L"";
    ::swprintf(stamp, sizeof stamp / sizeof stamp[0], L"%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", utc.wYear, utc.wMonth, utc.wDay,
               utc.wHour, utc.wMinute, utc.wSecond, utc.wMilliseconds);
    return L"*[System[TimeCreated[@SystemTime>='" + std::wstring(stamp) + L"']] and EventData[Data[@Name='TaskName']='\\" +
           taskName + L"']]";
}

EventReading ReadTaskEvents(const wchar_t* taskName, ULONGLONG since) {
    EventReading reading;
    const std::wstring query = EventQuery(taskName, since);
    EventHandle results(::EvtQuery(nullptr, kChannel, query.c_str(), EvtQueryChannelPath | EvtQueryForwardDirection));
    if (!results.Valid()) {
        reading.error = Failure(L"EvtQuery");
        return reading;
    }
    EventHandle context(::EvtCreateRenderContext(0, nullptr, EvtRenderContextSystem));
    if (!context.Valid()) {
        reading.error = Failure(L"EvtCreateRenderContext");
        return reading;
    }
    EVT_HANDLE batch[kBatch];
    DWORD returned = 0;
    int timeouts = 0;
    for (;;) {
        if (!::EvtNext(results.Get(), kBatch, batch, kBatchWaitMs, 0, &returned)) {
            if (::GetLastError() == ERROR_TIMEOUT && ++timeouts <= kTimeoutsAllowed) {
                continue;
            }
            break;
        }
        for (DWORD index = 0; index < returned; ++index) {
            EventHandle event(batch[index]);
            unsigned id = 0;
            ULONGLONG created = 0;
            if (!ReadSystemValues(context.Get(), event.Get(), id, created)) {
                reading.error = Failure(L"EvtRender");
                return reading;
            }
            if (created >= since) {
                reading.ids.push_back(id);
            }
        }
    }
    if (::GetLastError() != ERROR_NO_MORE_ITEMS) {
        reading.error = Failure(L"EvtNext");
        return reading;
    }
    reading.read = true;
    return reading;
}
