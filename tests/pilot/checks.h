// The pilot's checks: each a small function over what the pilot read, giving
// its name, what was expected, what was seen and a verdict.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "tests/pilot/installer.h"
#include "tests/pilot/machine.h"
#include "tests/pilot/scheduler.h"

enum class Verdict { Passed, Failed, NotShownUnderWine, NotRun };

struct CheckResult {
    std::string name;
    std::string expected;
    std::string seen;
    Verdict verdict = Verdict::NotRun;
    std::string reason;  // why it is not shown, or not run
};

// The registry's value against the one expected.
CheckResult SettingIs(const std::string& name, const Setting& expected, const Setting& seen);
// The package's record of the driver's setting.
CheckResult RecordIs(const std::string& name, const std::wstring& expected, const std::wstring& seen);
// An installer run that succeeded.
CheckResult Succeeded(const std::string& name, const InstallerRun& run);
// A run the package refuses: a fatal error.
CheckResult Refused(const std::string& name, const InstallerRun& run);
// The message the run gave the person.
CheckResult Said(const std::string& name, const InstallerRun& run, const std::wstring& message);
// The task's command ended 0 and left Tolvane's 0.
CheckResult RunEnded(const std::string& name, DWORD exitCode, const std::string& how, const Setting& seen);
// The registered task's definition, as the machine task must be.
CheckResult DefinitionIs(const std::string& name, const TaskReading& task, const std::wstring& installedExe);
// Products Windows Installer lists as installed.
CheckResult ProductInstalled(const std::string& name, const std::vector<std::wstring>& installed, const std::wstring& product);

const char* VerdictText(Verdict verdict);
// A command as the scheduler runs it: its environment variables expanded.
std::wstring Expanded(const std::wstring& command);
