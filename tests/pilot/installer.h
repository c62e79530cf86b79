// Windows Installer runs as the pilot makes them: no UI of the installer's
// own, a verbose log for each run, kept, and an external UI handler that
// keeps the run's messages and cancels a running install on Ctrl+C.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

struct InstallerRun {
    UINT result = 0;
    std::wstring log;                    // the run's verbose log
    std::vector<std::wstring> messages;  // its errors, warnings and user messages
    unsigned busySeconds = 0;            // waited while another installation ran (1618)
};

// Set by the console's control handler: the running install is cancelled,
// and the pilot puts the machine back.
bool CancelRequested();
void RequestCancel();

// Runs msiexec's install (or, with REMOVE=ALL in the properties, removal) of
// a package, WHAT it is for said on a progress line, its verbose log LOG.
InstallerRun RunPackage(const std::wstring& package, const std::wstring& properties, const std::wstring& log,
                        const std::wstring& what);
// Runs RUN again while it ends with 1618 (another installation in
// progress), for a bounded time; the seconds waited in WAITED.
UINT UntilInstallerFree(const std::function<UINT()>& run, unsigned& waitedSeconds);
// A property of a package, read from its Property table.
std::wstring PackageProperty(const std::wstring& package, const wchar_t* name);
