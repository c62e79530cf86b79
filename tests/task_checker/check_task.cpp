// Reads one of Tolvane's task definitions as the Task Scheduler would and
// checks what the roll-out relies on.
//
//   tolvane_check_task <machine|administrators> <definition.xml> <installed exe path>
//
// machine: the local system account, at startup and at every logon, one run
// at a time, ended after five minutes. administrators: the Administrators
// group, at each logon, runs in parallel, never ended while its box may
// wait. The command's environment variables are expanded here, so the
// expected path is the one this process's Windows gives them. Exit code:
// the number of failed checks.

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/common/check.h"
#include "tests/common/text.h"
#include "tests/common/xml_reader.h"

namespace {

constexpr char kTaskNamespace[] = "http://schemas.microsoft.com/windows/2004/02/mit/task";
constexpr char kAdministrators[] = "S-1-5-32-544";
constexpr char kLocalSystem[] = "S-1-5-18";
constexpr char kUtf16LittleEndianMark[] = "\xFF\xFE";
// A run that waits on its warning box waits for a person: at least a day.
constexpr double kShortestLimitHours = 24;
// Under the system account nobody can answer the box: five minutes.
constexpr double kMachineLimitHours = 5.0 / 60;
constexpr double kHoursPerDay = 24;
constexpr double kMinutesPerHour = 60;
constexpr double kSecondsPerHour = 3600;

std::vector<const XmlElement*> Children(const XmlElement& parent, const char* name) {
    std::vector<const XmlElement*> found;
    for (const XmlElement& child : parent.children) {
        if (child.name == name && child.nameSpace == kTaskNamespace) {
            found.push_back(&child);
        }
    }
    return found;
}

const XmlElement* Only(Checks& checks, const XmlElement* parent, const char* name) {
    if (parent == nullptr) {
        return nullptr;
    }
    const auto found = Children(*parent, name);
    checks.Expect(found.size() == 1, "<%s> holds %zu <%s>, expected one", parent->name.c_str(), found.size(), name);
    return found.size() == 1 ? found[0] : nullptr;
}

std::string TextOf(const XmlElement* element) {
    return element ? element->text : "(absent)";
}

void ExpectText(Checks& checks, const XmlElement* parent, const char* name, const char* expected) {
    const XmlElement* element = Only(checks, parent, name);
    checks.Expect(element && element->text == expected, "<%s> is \"%s\", expected \"%s\"", name, TextOf(element).c_str(), expected);
}

// "PT72H", "P3D", "PT0S"...: the hours of an ISO 8601 duration of days,
// hours, minutes and seconds; -1 if it is not one.
double DurationHours(const std::string& text) {
    if (text.size() < 3 || text[0] != 'P') {
        return -1;
    }
    double hours = 0, number = 0;
    bool inTime = false, digits = false;
    for (size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') {
            number = number * 10 + (c - '0');
            digits = true;
            continue;
        }
        if (c == 'T' && !inTime && !digits) {
            inTime = true;
            continue;
        }
        if (!digits) {
            return -1;
        }
        if (c == 'D' && !inTime) {
            hours += number * kHoursPerDay;
        } else if (c == 'H' && inTime) {
            hours += number;
        } else if (c == 'M' && inTime) {
            hours += number / kMinutesPerHour;
        } else if (c == 'S' && inTime) {
            hours += number / kSecondsPerHour;
        } else {
            return -1;
        }
        number = 0;
        digits = false;
    }
    return digits ? -1 : hours;
}

// As the Task Scheduler writes its own: UTF-16, little-endian, marked.
bool ReadUtf16File(const std::wstring& path, std::string& bytes, std::string& error) {
    std::ifstream file(path.c_str(), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (!file && bytes.empty()) {
        error = "cannot read the file";
        return false;
    }
    if (bytes.size() < 2 || bytes.compare(0, 2, kUtf16LittleEndianMark) != 0 || bytes.size() % 2 != 0) {
        error = "not UTF-16 with a little-endian byte-order mark";
        return false;
    }
    return true;
}

std::wstring Expanded(const std::string& text) {
    const int chars = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(chars, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), chars);
    wchar_t expanded[MAX_PATH * 2] = {};
    ::ExpandEnvironmentStringsW(wide.c_str(), expanded, MAX_PATH * 2);
    return expanded;
}

enum class TaskKind { Machine, Administrators };

void ExpectTriggers(Checks& checks, const XmlElement& task, TaskKind kind) {
    const XmlElement* triggers = Only(checks, &task, "Triggers");
    const size_t expected = kind == TaskKind::Machine ? 2 : 1;
    checks.Expect(triggers && triggers->children.size() == expected, "the task has %zu triggers, expected %zu",
                  triggers ? triggers->children.size() : 0, expected);
    if (kind == TaskKind::Machine) {
        const XmlElement* boot = Only(checks, triggers, "BootTrigger");
        const auto enabled = boot ? Children(*boot, "Enabled") : std::vector<const XmlElement*>{};
        checks.Expect(boot && (enabled.empty() || enabled[0]->text == "true"), "no enabled startup trigger");
    }
    if (const XmlElement* logon = Only(checks, triggers, "LogonTrigger")) {
        checks.Expect(Children(*logon, "UserId").empty(), "the logon trigger is limited to one user");
        const auto enabled = Children(*logon, "Enabled");
        checks.Expect(enabled.empty() || enabled[0]->text == "true", "the logon trigger is disabled");
    }
}

// As the Task Scheduler exports its own: a group principal holds GroupId and
// RunLevel alone, a user principal UserId and RunLevel. LogonType belongs to
// a user; beside a group the scheduler refuses the whole definition.
const XmlElement* ExpectPrincipal(Checks& checks, const XmlElement& task, TaskKind kind) {
    const XmlElement* principal = Only(checks, Only(checks, &task, "Principals"), "Principal");
    if (!principal) {
        return nullptr;
    }
    const bool group = !Children(*principal, "GroupId").empty();
    checks.Expect(!(group && !Children(*principal, "LogonType").empty()), "the principal pairs LogonType with GroupId");
    if (kind == TaskKind::Machine) {
        ExpectText(checks, principal, "UserId", kLocalSystem);
        checks.Expect(!group, "the principal names a group as well");
        checks.Expect(Children(*principal, "LogonType").empty(), "the principal has a LogonType, which the export of the system account has not");
    } else {
        ExpectText(checks, principal, "GroupId", kAdministrators);
        checks.Expect(Children(*principal, "UserId").empty(), "the principal names a user as well");
    }
    ExpectText(checks, principal, "RunLevel", "HighestAvailable");
    return principal;
}

void ExpectSettings(Checks& checks, const XmlElement& task, TaskKind kind) {
    const XmlElement* settings = Only(checks, &task, "Settings");
    ExpectText(checks, settings, "MultipleInstancesPolicy", kind == TaskKind::Machine ? "IgnoreNew" : "Parallel");
    ExpectText(checks, settings, "DisallowStartIfOnBatteries", "false");
    ExpectText(checks, settings, "StopIfGoingOnBatteries", "false");
    ExpectText(checks, settings, "AllowHardTerminate", "true");
    ExpectText(checks, settings, "Enabled", "true");
    const XmlElement* limit = Only(checks, settings, "ExecutionTimeLimit");
    const double hours = limit ? DurationHours(limit->text) : -1;
    if (kind == TaskKind::Machine) {
        checks.Expect(hours == kMachineLimitHours, "execution time limit \"%s\" (%.3f h), expected five minutes", TextOf(limit).c_str(), hours);
    } else {
        // PT0S means no limit at all.
        checks.Expect(hours == 0 || hours >= kShortestLimitHours, "execution time limit \"%s\" (%.2f h), expected none or at least %.0f h",
                      TextOf(limit).c_str(), hours, kShortestLimitHours);
    }
}

void ExpectAction(Checks& checks, const XmlElement& task, const XmlElement* principal, const wchar_t* installedExe) {
    const XmlElement* actions = Only(checks, &task, "Actions");
    const std::string* context = actions ? actions->Attribute("Context") : nullptr;
    const std::string* principalId = principal ? principal->Attribute("id") : nullptr;
    checks.Expect(context && principalId && *context == *principalId, "the actions run as another principal than the task's");
    const XmlElement* exec = Only(checks, actions, "Exec");
    if (actions) {
        checks.Expect(actions->children.size() == 1, "the task has other actions than one");
    }
    const XmlElement* command = Only(checks, exec, "Command");
    const std::string quoted = TextOf(command);
    if (checks.Expect(quoted.size() > 2 && quoted.front() == '"' && quoted.back() == '"', "command %s is not quoted", quoted.c_str())) {
        const std::wstring path = Expanded(quoted.substr(1, quoted.size() - 2));
        checks.Expect(_wcsicmp(path.c_str(), installedExe) == 0, "command %s runs %s, expected %s", quoted.c_str(),
                      Narrow(path).c_str(), Narrow(installedExe).c_str());
    }
    if (exec) {
        checks.Expect(Children(*exec, "Arguments").empty(), "the command has arguments");
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool known = argc == 4 && (wcscmp(argv[1], L"machine") == 0 || wcscmp(argv[1], L"administrators") == 0);
    if (!known) {
        std::fprintf(stderr, "usage: tolvane_check_task <machine|administrators> <definition.xml> <installed exe path>\n");
        return 100;
    }
    const TaskKind kind = wcscmp(argv[1], L"machine") == 0 ? TaskKind::Machine : TaskKind::Administrators;
    Checks checks(kind == TaskKind::Machine ? "machine task" : "administrators task");
    checks.Case("the definition reads as Task Scheduler 1.2 XML");
    std::string text, error;
    XmlDocument document;
    // Each read first, then its message: the message reads the error the read set.
    const bool read = ReadUtf16File(ToWindowsPath(argv[2]), text, error);
    const bool parsed = read && ParseXml(text, document, error);
    if (!checks.Expect(read, "%s", error.c_str()) || !checks.Expect(parsed, "not well-formed: %s", error.c_str())) {
        std::printf("FAILED: %d failed check(s)\n", checks.Failures());
        return checks.Failures();
    }
    const auto encoding = document.declaration.find("encoding");
    checks.Expect(encoding != document.declaration.end() && encoding->second == "UTF-16", "the declaration does not say UTF-16");
    const XmlElement& task = document.root;
    const std::string* version = task.Attribute("version");
    checks.Expect(task.name == "Task" && task.nameSpace == kTaskNamespace && version && *version == "1.2",
                  "root <%s> in \"%s\", version %s", task.name.c_str(), task.nameSpace.c_str(), version ? version->c_str() : "(none)");
    ExpectText(checks, Only(checks, &task, "RegistrationInfo"), "URI", "\\Tolvane");

    checks.Case(kind == TaskKind::Machine ? "at startup and at every logon, of any user" : "at every logon, of any user");
    ExpectTriggers(checks, task, kind);

    checks.Case(kind == TaskKind::Machine ? "as the local system account, with the highest run level"
                                          : "as the Administrators group, with the full token, no logon type");
    const XmlElement* principal = ExpectPrincipal(checks, task, kind);

    checks.Case(kind == TaskKind::Machine ? "one run at a time, also on battery, ended after five minutes"
                                          : "runs in parallel, also on battery, never ended while its box may wait");
    ExpectSettings(checks, task, kind);

    checks.Case("runs the installed exe, its path quoted, with no arguments");
    ExpectAction(checks, task, principal, argv[3]);
    std::printf("%s: %d failed check(s)\n", checks.Failures() ? "FAILED" : "PASSED", checks.Failures());
    return checks.Failures();
}
