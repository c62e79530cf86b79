#include "tests/pilot/checks.h"

#include <sddl.h>

#include <algorithm>

#include "tests/common/product_facts.h"
#include "tests/common/text.h"

namespace {

constexpr UINT kFatalError = ERROR_INSTALL_FAILURE;  // 1603
constexpr wchar_t kLocalSystem[] = L"S-1-5-18";

CheckResult Judged(const std::string& name, const std::string& expected, const std::string& seen, bool passed) {
    CheckResult result;
    result.name = name;
    result.expected = expected;
    result.seen = seen;
    result.verdict = passed ? Verdict::Passed : Verdict::Failed;
    return result;
}

bool HasMessage(const InstallerRun& run, const std::wstring& message) {
    return std::any_of(run.messages.begin(), run.messages.end(),
                       [&](const std::wstring& said) { return said.find(message) != std::wstring::npos; });
}

// The local system account's name in this display language, as the
// scheduler may show it in place of its SID.
std::wstring LocalSystemName() {
    PSID sid = nullptr;
    if (!::ConvertStringSidToSidW(kLocalSystem, &sid)) {
        return L"";
    }
    wchar_t name[MAX_PATH] = L"", domain[MAX_PATH] = L"";
    DWORD nameSize = MAX_PATH, domainSize = MAX_PATH;
    SID_NAME_USE use;
    const BOOL found = ::LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use);
    ::LocalFree(sid);
    return found ? name : L"";
}

std::wstring Unquoted(const std::wstring& text) {
    return text.size() >= 2 && text.front() == L'"' && text.back() == L'"' ? text.substr(1, text.size() - 2) : text;
}

std::wstring Lower(std::wstring text) {
    ::CharLowerBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

}  // namespace

CheckResult SettingIs(const std::string& name, const Setting& expected, const Setting& seen) {
    return Judged(name, Describe(expected), Describe(seen), Describe(expected) == Describe(seen));
}

CheckResult RecordIs(const std::string& name, const std::wstring& expected, const std::wstring& seen) {
    const auto shown = [](const std::wstring& record) { return record.empty() ? std::string("no record") : Narrow(record); };
    return Judged(name, shown(expected), shown(seen), expected == seen);
}

CheckResult Succeeded(const std::string& name, const InstallerRun& run) {
    return Judged(name, "result 0", "result " + std::to_string(run.result), run.result == ERROR_SUCCESS);
}

CheckResult Refused(const std::string& name, const InstallerRun& run) {
    return Judged(name, "result " + std::to_string(kFatalError), "result " + std::to_string(run.result), run.result == kFatalError);
}

CheckResult Said(const std::string& name, const InstallerRun& run, const std::wstring& message) {
    std::string seen;
    for (const std::wstring& said : run.messages) {
        seen += (seen.empty() ? "\"" : ", \"") + Narrow(said) + "\"";
    }
    return Judged(name, "\"" + Narrow(message) + "\"", seen.empty() ? "no message" : seen, HasMessage(run, message));
}

CheckResult RunEnded(const std::string& name, DWORD exitCode, const std::string& how, const Setting& seen) {
    const Setting zero = DwordSetting(0);
    return Judged(name, "exit code 0, the value " + Describe(zero),
                  "exit code " + std::to_string(exitCode) + " (" + how + "), the value " + Describe(seen),
                  exitCode == 0 && Describe(seen) == Describe(zero));
}

CheckResult DefinitionIs(const std::string& name, const TaskReading& task, const std::wstring& installedExe) {
    const std::wstring triggers = L"boot, logon, registration " + std::wstring(kMachineTaskRegistrationDelay);
    const std::wstring expected = std::wstring(kLocalSystem) + L", highest, " + triggers + L", " + kMachineTaskTimeLimit + L", " +
                                  installedExe;
    if (!task.found) {
        return Judged(name, Narrow(expected), "not read: " + Narrow(task.error), false);
    }
    std::wstring seenTriggers;
    for (const std::wstring& trigger : task.triggers) {
        seenTriggers += (seenTriggers.empty() ? L"" : L", ") + trigger;
    }
    const std::wstring seen = task.userId + (task.highestRunLevel ? L", highest, " : L", limited, ") + seenTriggers + L", " +
                              task.timeLimit + L", " + task.command;
    const bool system = task.userId == kLocalSystem || (!task.userId.empty() && task.userId == LocalSystemName());
    return Judged(name, Narrow(expected), Narrow(seen),
                  system && task.highestRunLevel && seenTriggers == triggers && task.timeLimit == kMachineTaskTimeLimit &&
                      Lower(Unquoted(Expanded(task.command))) == Lower(installedExe));
}

CheckResult ProductInstalled(const std::string& name, const std::vector<std::wstring>& installed, const std::wstring& product) {
    std::string seen;
    for (const std::wstring& code : installed) {
        seen += (seen.empty() ? "" : ", ") + Narrow(code);
    }
    return Judged(name, "installed: " + Narrow(product), "installed: " + (seen.empty() ? std::string("none") : seen),
                  installed.size() == 1 && installed.front() == product);
}

const char* VerdictText(Verdict verdict) {
    switch (verdict) {
    case Verdict::Passed:
        return "passed";
    case Verdict::Failed:
        return "FAILED";
    case Verdict::NotShownUnderWine:
        return "not shown under Wine";
    case Verdict::NotRun:
        return "not run";
    }
    return "?";
}

std::wstring Expanded(const std::wstring& command) {
    const DWORD length = ::ExpandEnvironmentStringsW(command.c_str(), nullptr, 0);
    std::wstring expanded(length, L'\0');
    if (length == 0 || ::ExpandEnvironmentStringsW(command.c_str(), &expanded[0], length) != length) {
        return command;
    }
    expanded.resize(length - 1);
    return expanded;
}
