#include "tests/pilot/scheduler.h"

#include <oleauto.h>
#include <taskschd.h>

#include <initializer_list>

#include "tests/common/task_schema.h"
#include "tests/common/text.h"
#include "tests/common/unique_handle.h"
#include "tests/common/xml_reader.h"
#include "tests/pilot/machine.h"

namespace {

constexpr wchar_t kRootFolder[] = L"\\";

struct BstrTraits {
    using Handle = BSTR;
    static Handle None() { return nullptr; }
    static void Close(Handle text) { ::SysFreeString(text); }
};
using Bstr = UniqueHandle<BstrTraits>;

class ComUse {
public:
    ComUse() : m_started(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    ~ComUse() {
        if (m_started) {
            ::CoUninitialize();
        }
    }
    ComUse(const ComUse&) = delete;
    ComUse& operator=(const ComUse&) = delete;

private:
    bool m_started;
};

// The text of the element at PATH under ELEMENT, or "".
std::wstring TextAt(const XmlElement* element, std::initializer_list<const char*> path) {
    for (const char* name : path) {
        element = element != nullptr ? element->Child(name, kTaskNamespace) : nullptr;
    }
    return element != nullptr ? Wide(element->text) : L"";
}

// What a definition says, as the Task Scheduler's XML has it.
void ReadDefinition(const XmlDocument& document, TaskReading& reading) {
    const XmlElement& task = document.root;
    reading.userId = TextAt(&task, {"Principals", "Principal", "UserId"});
    if (reading.userId.empty()) {
        reading.userId = TextAt(&task, {"Principals", "Principal", "GroupId"});
    }
    reading.highestRunLevel = TextAt(&task, {"Principals", "Principal", "RunLevel"}) == L"HighestAvailable";
    const XmlElement* triggers = task.Child("Triggers", kTaskNamespace);
    for (const XmlElement& trigger : triggers != nullptr ? triggers->children : std::vector<XmlElement>()) {
        if (trigger.name == "BootTrigger") {
            reading.triggers.push_back(L"boot");
        } else if (trigger.name == "LogonTrigger") {
            reading.triggers.push_back(L"logon");
        } else if (trigger.name == "RegistrationTrigger") {
            reading.triggers.push_back(L"registration " + TextAt(&trigger, {"Delay"}));
        } else {
            reading.triggers.push_back(Wide(trigger.name));
        }
    }
    reading.timeLimit = TextAt(&task, {"Settings", "ExecutionTimeLimit"});
    reading.command = TextAt(&task, {"Actions", "Exec", "Command"});
}

bool Failed(HRESULT result, const wchar_t* what, TaskReading& reading) {
    if (SUCCEEDED(result)) {
        return false;
    }
    reading.error = std::wstring(what) + L" failed: 0x" + std::to_wstring(static_cast<unsigned long>(result));
    return true;
}

}  // namespace

TaskReading ReadRegisteredTask(const wchar_t* name) {
    TaskReading reading;
    ComUse com;
    ComPointer<ITaskService> service;
    ComPointer<ITaskFolder> folder;
    ComPointer<IRegisteredTask> task;
    const VARIANT none = {};
    const Bstr root(::SysAllocString(kRootFolder));
    const Bstr taskName(::SysAllocString(name));
    if (Failed(::CoCreateInstance(CLSID_TaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskService, reinterpret_cast<void**>(service.Out())),
               L"CoCreateInstance(TaskScheduler)", reading) ||
        Failed(service->Connect(none, none, none, none), L"ITaskService::Connect", reading) ||
        Failed(service->GetFolder(root.Get(), folder.Out()), L"GetFolder", reading) ||
        Failed(folder->GetTask(taskName.Get(), task.Out()), L"GetTask", reading)) {
        return reading;
    }
    reading.found = true;
    TASK_STATE state = TASK_STATE_UNKNOWN;
    task->get_State(&state);
    reading.running = state == TASK_STATE_RUNNING;
    task->get_LastRunTime(&reading.lastRunTime);
    task->get_LastTaskResult(&reading.lastResult);

    // The definition as the scheduler keeps it, read with the system's XML
    // reader: UTF-16, as its declaration says.
    Bstr xml;
    if (Failed(task->get_Xml(xml.Out()), L"get_Xml", reading)) {
        reading.found = false;
        return reading;
    }
    const std::wstring text = L"\xFEFF" + std::wstring(xml.Valid() ? xml.Get() : L"");
    std::string error;
    if (!ParseXml(std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t)), reading.definition, error)) {
        reading.found = false;
        reading.error = L"the registered definition is not XML: " + Wide(error);
        return reading;
    }
    ReadDefinition(reading.definition, reading);
    return reading;
}

TaskReading ReadDefinitionFile(const std::wstring& path) {
    TaskReading reading;
    std::string bytes, error;
    if (!ReadWholeFile(path, bytes)) {
        reading.error = L"cannot read " + path;
    } else if (!ParseXml(bytes, reading.definition, error)) {
        reading.error = path + L" is not XML: " + Wide(error);
    } else {
        reading.found = true;
        ReadDefinition(reading.definition, reading);
    }
    return reading;
}

std::wstring TaskReading::Summary() const {
    std::wstring text = userId + (highestRunLevel ? L", highest" : L", limited");
    for (const std::wstring& trigger : triggers) {
        text += L", " + trigger;
    }
    return text + L", " + timeLimit + L", " + command;
}
