#include "tests/pilot/installer.h"

#include <msi.h>
#include <msiquery.h>

#include <atomic>
#include <cstdio>

#include "tests/common/text.h"
#include "tests/common/unique_handle.h"

namespace {

std::atomic<bool> g_cancel{false};
constexpr DWORD kHandledMessages = INSTALLLOGMODE_ERROR | INSTALLLOGMODE_WARNING | INSTALLLOGMODE_USER |
                                   INSTALLLOGMODE_FATALEXIT | INSTALLLOGMODE_PROGRESS;
constexpr DWORD kVerboseLog = INSTALLLOGMODE_FATALEXIT | INSTALLLOGMODE_ERROR | INSTALLLOGMODE_WARNING | INSTALLLOGMODE_USER |
                              INSTALLLOGMODE_INFO | INSTALLLOGMODE_RESOLVESOURCE | INSTALLLOGMODE_OUTOFDISKSPACE |
                              INSTALLLOGMODE_ACTIONSTART | INSTALLLOGMODE_ACTIONDATA | INSTALLLOGMODE_COMMONDATA |
                              INSTALLLOGMODE_PROPERTYDUMP | INSTALLLOGMODE_VERBOSE;
constexpr UINT kMessageTypeMask = 0xFF000000;
constexpr int kNoAction = 0;  // the handler leaves the message to the installer
// Another installation holds the installer (an update, say): tried again
// every few seconds, for at most ten minutes.
constexpr DWORD kBusyRetryMs = 5000;
constexpr unsigned kBusyLimitSeconds = 600;

int WINAPI OnMessage(LPVOID context, UINT messageType, LPCWSTR message) {
    if (g_cancel) {
        return IDCANCEL;
    }
    const auto type = static_cast<INSTALLMESSAGE>(messageType & kMessageTypeMask);
    if (type == INSTALLMESSAGE_PROGRESS || message == nullptr) {
        return kNoAction;
    }
    static_cast<InstallerRun*>(context)->messages.push_back(message);
    // The one answer a quiet run gives a question: OK.
    return IDOK;
}

}  // namespace

bool CancelRequested() {
    return g_cancel;
}

void RequestCancel() {
    g_cancel = true;
}

InstallerRun RunPackage(const std::wstring& package, const std::wstring& properties, const std::wstring& log,
                        const std::wstring& what) {
    InstallerRun run;
    run.log = log;
    ::MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    ::MsiEnableLogW(kVerboseLog, run.log.c_str(), 0);
    ::MsiSetExternalUIW(OnMessage, kHandledMessages, &run);
    std::printf("  %s: %s %s\n", Narrow(what).c_str(), Narrow(package).c_str(), Narrow(properties).c_str());
    std::fflush(stdout);
    const std::wstring commandLine = L"REBOOT=ReallySuppress " + properties;
    run.result = UntilInstallerFree([&] { return ::MsiInstallProductW(package.c_str(), commandLine.c_str()); }, run.busySeconds);
    ::MsiSetExternalUIW(nullptr, 0, nullptr);
    ::MsiEnableLogW(0, nullptr, 0);
    return run;
}

UINT UntilInstallerFree(const std::function<UINT()>& run, unsigned& waitedSeconds) {
    waitedSeconds = 0;
    UINT result = run();
    while (result == ERROR_INSTALL_ALREADY_RUNNING && waitedSeconds < kBusyLimitSeconds && !g_cancel) {
        if (waitedSeconds == 0) {
            std::printf("  another installation is in progress (1618): trying again every %lu s, for at most %u s\n",
                        static_cast<unsigned long>(kBusyRetryMs / 1000), kBusyLimitSeconds);
            std::fflush(stdout);
        }
        ::Sleep(kBusyRetryMs);
        waitedSeconds += kBusyRetryMs / 1000;
        result = run();
    }
    return result;
}

std::wstring PackageProperty(const std::wstring& package, const wchar_t* name) {
    InstallerHandle database, view, record;
    const std::wstring query = L"SELECT `Value` FROM `Property` WHERE `Property` = '" + std::wstring(name) + L"'";
    if (::MsiOpenDatabaseW(package.c_str(), MSIDBOPEN_READONLY, database.Out()) != ERROR_SUCCESS ||
        ::MsiDatabaseOpenViewW(database.Get(), query.c_str(), view.Out()) != ERROR_SUCCESS ||
        ::MsiViewExecute(view.Get(), 0) != ERROR_SUCCESS || ::MsiViewFetch(view.Get(), record.Out()) != ERROR_SUCCESS) {
        return L"";
    }
    wchar_t value[MAX_PATH] = L"";
    DWORD size = MAX_PATH;
    return ::MsiRecordGetStringW(record.Get(), 1, value, &size) == ERROR_SUCCESS ? value : L"";
}
