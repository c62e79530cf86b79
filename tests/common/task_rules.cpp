#include "tests/common/task_rules.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "tests/common/product_facts.h"
#include "tests/common/task_schema.h"
#include "tests/common/text.h"

namespace {

const TaskKind kKinds[] = {
    // The local system account, at startup, at every logon and once when the
    // task is registered (a trigger, so its time limit holds), after the
    // install has ended; one run at a time; ended after five minutes, since
    // nobody can answer its box.
    {kMachineTask, "at startup, at every logon of any user, and once registered, after a delay",
     {"BootTrigger", "LogonTrigger", "RegistrationTrigger"}, "RegistrationTrigger", L"PT30S",
     "as the local system account, with the highest run level", "UserId", "S-1-5-18",
     "one run at a time, also on battery, ended after five minutes", "IgnoreNew", L"PT5M"},
    // Each member of Administrators at their logon, in parallel; ended only
    // after days, since its box may wait for the administrator.
    {kAdministratorsTask, "at every logon of any user", {"LogonTrigger"}, nullptr, nullptr,
     "as the Administrators group, with the full token, no logon type", "GroupId", "S-1-5-32-544",
     "runs in parallel, also on battery, ended only after days while its box may wait", "Parallel", L"PT72H"},
};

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

// Absent or true.
bool Enabled(const XmlElement& element) {
    const auto enabled = Children(element, "Enabled");
    return enabled.empty() || enabled[0]->text == "true";
}

void ExpectTriggers(Checks& checks, const XmlElement& task, const TaskKind& kind) {
    const XmlElement* triggers = Only(checks, &task, "Triggers");
    checks.Expect(triggers && triggers->children.size() == kind.triggers.size(), "the task has %zu triggers, expected %zu",
                  triggers ? triggers->children.size() : 0, kind.triggers.size());
    for (const char* name : kind.triggers) {
        const XmlElement* trigger = Only(checks, triggers, name);
        if (trigger) {
            checks.Expect(Enabled(*trigger), "the <%s> is disabled", name);
            checks.Expect(Children(*trigger, "UserId").empty(), "the <%s> is limited to one user", name);
            checks.Expect(Children(*trigger, "StartBoundary").empty(), "the <%s> waits for a start boundary", name);
            const auto delays = Children(*trigger, "Delay");
            if (kind.delayedTrigger && std::strcmp(name, kind.delayedTrigger) == 0) {
                const std::string delay = Narrow(kind.delay);
                checks.Expect(delays.size() == 1 && delays[0]->text == delay, "the <%s> waits %s, expected %s", name,
                              delays.empty() ? "not at all" : delays[0]->text.c_str(), delay.c_str());
            } else {
                checks.Expect(delays.empty(), "the <%s> waits before it starts the task", name);
            }
        }
    }
}

// As the Task Scheduler exports its own: a user principal holds UserId and
// RunLevel, a group principal GroupId and RunLevel.
const XmlElement* ExpectPrincipal(Checks& checks, const XmlElement& task, const TaskKind& kind) {
    const XmlElement* principal = Only(checks, Only(checks, &task, "Principals"), "Principal");
    ExpectText(checks, principal, kind.principalElement, kind.principalSid);
    // A user and a group together, or LogonType beside a group, the
    // scheduler itself refuses (see the schema's checks).
    if (principal && std::strcmp(kind.principalElement, "UserId") == 0) {
        checks.Expect(Children(*principal, "LogonType").empty(), "the principal has a LogonType, which the export of %s has not",
                      kind.principalSid);
    }
    ExpectText(checks, principal, "RunLevel", "HighestAvailable");
    return principal;
}

void ExpectSettings(Checks& checks, const XmlElement& task, const TaskKind& kind) {
    const XmlElement* settings = Only(checks, &task, "Settings");
    ExpectText(checks, settings, "MultipleInstancesPolicy", kind.instancesPolicy);
    ExpectText(checks, settings, "DisallowStartIfOnBatteries", "false");
    ExpectText(checks, settings, "StopIfGoingOnBatteries", "false");
    ExpectText(checks, settings, "AllowHardTerminate", "true");
    ExpectText(checks, settings, "Enabled", "true");
    ExpectText(checks, settings, "ExecutionTimeLimit", Narrow(kind.timeLimit).c_str());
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
        const std::wstring path = Expanded(Wide(quoted.substr(1, quoted.size() - 2)));
        checks.Expect(_wcsicmp(path.c_str(), installedExe) == 0, "command %s runs %s, expected %s", quoted.c_str(),
                      Narrow(path).c_str(), Narrow(installedExe).c_str());
    }
    if (exec) {
        checks.Expect(Children(*exec, "Arguments").empty(), "the command has arguments");
    }
}

}  // namespace

const TaskKind* FindTaskKind(const std::wstring& argument) {
    for (const TaskKind& known : kKinds) {
        if (argument == known.argument) {
            return &known;
        }
    }
    return nullptr;
}

void ExpectTaskDefinition(Checks& checks, const XmlElement& task, const TaskKind& kind, const std::wstring& installedExe,
                          const std::wstring& taskName) {
    ExpectText(checks, Only(checks, &task, "RegistrationInfo"), "URI", ("\\" + Narrow(taskName)).c_str());

    checks.Case(kind.triggersCase);
    ExpectTriggers(checks, task, kind);

    checks.Case(kind.principalCase);
    const XmlElement* principal = ExpectPrincipal(checks, task, kind);

    checks.Case(kind.settingsCase);
    ExpectSettings(checks, task, kind);

    checks.Case("runs the installed exe, its path quoted, with no arguments");
    ExpectAction(checks, task, principal, installedExe.c_str());
}
