// The pilot's checks held to tables of readings in the shapes Windows gives
// them (the page beside each row says where that shape is documented):
// readings that must pass and, for each way a check can be wrong, readings
// that must fail it. Each row names the fault of tests/pilot/check_faults.h
// that it catches: the checks are built here with their faults, and with
// that one switched on the row must get the other verdict, so each row is
// seen failing once with its check broken.
#include <windows.h>
#include <sddl.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/common/check.h"
#include "tests/common/product_facts.h"
#include "tests/common/setting_cases.h"
#include "tests/common/text.h"
#include "tests/common/unique_handle.h"
#include "tests/pilot/check_faults.h"
#include "tests/pilot/checks.h"

namespace {

CheckFault& SwitchedOn() {
    static CheckFault fault = CheckFault::None;
    return fault;
}

// Switches a fault on for its lifetime.
class FaultSwitch {
public:
    explicit FaultSwitch(CheckFault fault) { SwitchedOn() = fault; }
    ~FaultSwitch() { SwitchedOn() = CheckFault::None; }
    FaultSwitch(const FaultSwitch&) = delete;
    FaultSwitch& operator=(const FaultSwitch&) = delete;
};

constexpr bool kPasses = true;
constexpr bool kFails = false;
constexpr char kName[] = "the check";

struct Row {
    const char* reading;
    bool passes;
    CheckFault caughtFault;  // with it switched on, the other verdict
    std::function<CheckResult()> check;
};

struct Table {
    const char* check;
    std::vector<Row> rows;
};

// Readings in the shapes the pilot's readers give them.
Setting Typed(DWORD type, std::vector<BYTE> bytes) {
    Setting setting = NoValue();
    setting.value = true;
    setting.type = type;
    setting.bytes = std::move(bytes);
    return setting;
}

InstallerRun Ended(UINT result, std::vector<std::wstring> messages = {}) {
    InstallerRun run;
    run.result = result;
    run.log = L"C:\\pilot-report\\1-install.log";
    run.messages = std::move(messages);
    return run;
}

TaskReading Task(LONG lastResult, const wchar_t* timeLimit = FindTaskKind(kMachineTask)->timeLimit) {
    TaskReading task;
    task.found = true;
    task.lastResult = lastResult;
    task.timeLimit = timeLimit;
    return task;
}

TaskReading NoTask() {
    TaskReading task;
    // What GetTask gives for a task not registered.
    task.error = L"GetTask failed: 0x80070002";
    return task;
}

EventReading Events(std::vector<unsigned> ids) {
    EventReading events;
    events.read = true;
    events.ids = std::move(ids);
    return events;
}

// The DACL an SDDL text describes, read as the pilot reads a folder's; its
// last entry of LAST_TYPE where one is given (Wine's SDDL parser takes
// fewer kinds of entry than Windows').
AccessReading Access(const wchar_t* sddl, BYTE lastType = 0) {
    LocalMemory descriptor;
    BOOL present = FALSE, defaulted = FALSE;
    PACL list = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, descriptor.Out(), nullptr) ||
        !::GetSecurityDescriptorDacl(descriptor.Get(), &present, &list, &defaulted)) {
        // A fixture Windows' own parser refuses: no row may stand on it.
        std::printf("FAILED: the SDDL %s is not taken: error %lu\n", Narrow(sddl).c_str(), ::GetLastError());
        std::exit(Finish(1));
    }
    ACE_HEADER* last = nullptr;
    if (lastType != 0 && list != nullptr && ::GetAce(list, list->AceCount - 1, reinterpret_cast<void**>(&last))) {
        last->AceType = lastType;
    }
    return AccessOf(present ? list : nullptr);
}

AccessReading Unread(DWORD error) {
    AccessReading reading;
    reading.error = L"GetNamedSecurityInfo failed: error " + std::to_wstring(error);
    return reading;
}

FileVersion Version(WORD major, WORD minor, WORD patch, WORD tweak) {
    FileVersion version;
    version.read = true;
    version.high = MAKELONG(minor, major);
    version.low = MAKELONG(tweak, patch);
    return version;
}

std::string Utf16Log(const std::wstring& text) {
    // A byte-order mark, then the text as UTF-16LE.
    std::string bytes = "\xFF\xFE";
    bytes.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
    return bytes;
}

// A REG_MULTI_SZ as RegQueryValueEx gives it: each string with its
// terminator, then the list's own.
std::wstring MultiString(std::initializer_list<std::wstring> strings) {
    std::wstring text;
    for (const std::wstring& string : strings) {
        text += string + L'\0';
    }
    return text + L'\0';
}

std::string Joined(const std::vector<std::wstring>& entries) {
    std::string text;
    for (const std::wstring& entry : entries) {
        text += (text.empty() ? "\"" : ", \"") + Narrow(entry) + "\"";
    }
    return text.empty() ? "none" : text;
}

// What a reader or a helper gives, against what it must give.
CheckResult Gives(const std::vector<std::wstring>& expected, const std::vector<std::wstring>& seen) {
    return Judge(kName, Joined(expected), Joined(seen), seen == expected);
}

CheckResult Gives(const std::wstring& expected, const std::wstring& seen) {
    return Gives(std::vector<std::wstring>{expected}, std::vector<std::wstring>{seen});
}

// The machine task's time limit, PT5M, in seconds.
constexpr unsigned kTimeLimitSeconds = 5 * 60;

// A run stuck on its box as the pilot reads it once it has ended, SECONDS
// after the registration.
StuckRunReading Stuck(TaskReading task, std::vector<unsigned> events, unsigned seconds) {
    StuckRunReading reading;
    reading.task = std::move(task);
    reading.events = Events(std::move(events));
    reading.secondsAfterRegistration = seconds;
    reading.timeLimitSeconds = kTimeLimitSeconds;
    return reading;
}

const wchar_t kTrustedInstaller[] = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";
const std::wstring kProduct = L"{6D3F2A1B-0C4E-4B8A-9F51-2E7C3D9A8B10}";
const std::wstring kNext = L"{A1B2C3D4-E5F6-4789-ABCD-EF0123456789}";
const std::wstring kPutBack = L"Tolvane: the driver's setting put back";
// The installed exe and its folder as PendingFileRenameOperations names
// them, in the NT namespace's form, and an installer's rollback file
// left for deletion beside them.
const std::wstring kNtPrefix = L"\\??\\";
const std::wstring kPendingExe = kNtPrefix + kInstalledExe;
const std::wstring kPendingFolder = kPendingExe.substr(0, kPendingExe.find_last_of(L'\\'));
const std::wstring kPendingRollbackFile = kNtPrefix + L"C:\\Config.Msi\\3ec7bbbf.rbf";
constexpr wchar_t kHandMadeCommand[] = L"%ProgramFiles%\\Tolvane by hand\\tolvane.exe";

// What a folder made under Program Files inherits there: TrustedInstaller,
// SYSTEM and Administrators may change it, Users and the app packages read
// and run, CREATOR OWNER inherit-only: the list icacls shows for such a
// folder on Windows 10 and 11 (no Microsoft page lists it), as SDDL, its
// entries inherited (ID).
const std::wstring kProgramFilesFolder =
    std::wstring(L"D:AI(A;ID;FA;;;") + kTrustedInstaller + L")(A;CIIOID;GA;;;" + kTrustedInstaller +
    L")(A;ID;0x1301bf;;;SY)(A;OICIIOID;GA;;;SY)(A;ID;0x1301bf;;;BA)(A;OICIIOID;GA;;;BA)"
    L"(A;ID;0x1200a9;;;BU)(A;OICIIOID;GXGR;;;BU)(A;OICIIOID;GA;;;CO)"
    L"(A;ID;0x1200a9;;;S-1-15-2-1)(A;OICIIOID;GXGR;;;S-1-15-2-1)(A;ID;0x1200a9;;;S-1-15-2-2)(A;OICIIOID;GXGR;;;S-1-15-2-2)";

// A folder's list with one more entry.
std::wstring FolderWith(const wchar_t* entry) {
    return kProgramFilesFolder + entry;
}

std::vector<Table> Tables() {
    const TaskKind* machine = FindTaskKind(kMachineTask);
    const Setting zero = DwordSetting(0);
    const std::wstring one = kSettingOne;
    return {
        {"SettingIs",
         {
             // https://learn.microsoft.com/en-us/windows/win32/shell/hkey-type (REG_DWORD: 4 bytes, little-endian)
             {"REG_DWORD 0 where 0 is expected", kPasses, CheckFault::VerdictInverted, [=] { return SettingIs(kName, zero, zero); }},
             // https://learn.microsoft.com/en-us/windows/win32/api/winreg/nf-winreg-regqueryvalueexw (ERROR_FILE_NOT_FOUND: no value)
             {"no value where no value is expected", kPasses, CheckFault::VerdictInverted,
              [] { return SettingIs(kName, NoValue(), NoValue()); }},
             // https://learn.microsoft.com/en-us/windows/win32/shell/hkey-type
             {"REG_DWORD 1 where 0 is expected", kFails, CheckFault::VerdictInverted,
              [=] { return SettingIs(kName, zero, DwordSetting(1)); }},
             // https://learn.microsoft.com/en-us/windows/win32/shell/hkey-type (REG_BINARY: binary data in any form)
             {"REG_BINARY 00000000 where REG_DWORD 0 is expected", kFails, CheckFault::SettingBytesOnly,
              [=] { return SettingIs(kName, zero, Typed(REG_BINARY, {0, 0, 0, 0})); }},
             // https://learn.microsoft.com/en-us/windows/win32/api/winreg/nf-winreg-regopenkeyexw (ERROR_FILE_NOT_FOUND: no key)
             {"no driver key where the key without the value is expected", kFails, CheckFault::SettingBytesOnly,
              [] { return SettingIs(kName, NoValue(), Setting()); }},
             {"no driver key where no driver key is expected", kPasses, CheckFault::VerdictInverted,
              [] { return SettingIs(kName, SettingOf(kNoDriverKey), Setting()); }},
             {"the driver's key made, without the value, where no driver key is expected", kFails, CheckFault::SettingBytesOnly,
              [] { return SettingIs(kName, SettingOf(kNoDriverKey), NoValue()); }},
         }},
        {"RecordIs",
         {
             // https://learn.microsoft.com/en-us/windows/win32/api/winreg/nf-winreg-regqueryvalueexw (REG_SZ)
             {"the record written", kPasses, CheckFault::VerdictInverted, [=] { return RecordIs(kName, one, one); }},
             {"the record in upper case, edited by hand", kFails, CheckFault::RecordCaseBlind,
              [=] { return RecordIs(kName, one, L"VALUE:4:01000000"); }},
             {"the record cut short", kFails, CheckFault::RecordPrefixOnly, [=] { return RecordIs(kName, one, kMalformed); }},
             {"no record", kFails, CheckFault::RecordPrefixOnly, [=] { return RecordIs(kName, one, L""); }},
             {"no value recorded where the driver's key was not there", kFails, CheckFault::VerdictInverted,
              [] { return RecordIs(kName, kNoDriverKey, kNoValue); }},
         }},
        // MsiInstallProduct's results: https://learn.microsoft.com/en-us/windows/win32/msi/error-codes
        {"Succeeded",
         {
             {"0, ERROR_SUCCESS", kPasses, CheckFault::VerdictInverted, [] { return Succeeded(kName, Ended(ERROR_SUCCESS)); }},
             {"3010, done but a restart needed", kFails, CheckFault::AnySuccessCode,
              [] { return Succeeded(kName, Ended(ERROR_SUCCESS_REBOOT_REQUIRED)); }},
             {"1641, a restart started", kFails, CheckFault::AnySuccessCode,
              [] { return Succeeded(kName, Ended(ERROR_SUCCESS_REBOOT_INITIATED)); }},
             {"1603, a fatal error", kFails, CheckFault::VerdictInverted, [] { return Succeeded(kName, Ended(ERROR_INSTALL_FAILURE)); }},
         }},
        {"EndedWith 3010",
         {
             {"3010, a restart needed", kPasses, CheckFault::VerdictInverted,
              [] { return EndedWith(kName, Ended(ERROR_SUCCESS_REBOOT_REQUIRED), ERROR_SUCCESS_REBOOT_REQUIRED); }},
             {"0, no restart needed", kFails, CheckFault::AnySuccessCode,
              [] { return EndedWith(kName, Ended(ERROR_SUCCESS), ERROR_SUCCESS_REBOOT_REQUIRED); }},
         }},
        {"Refused",
         {
             {"1603, a fatal error", kPasses, CheckFault::VerdictInverted, [] { return Refused(kName, Ended(ERROR_INSTALL_FAILURE)); }},
             {"1602, cancelled by the user", kFails, CheckFault::AnyFailureRefused,
              [] { return Refused(kName, Ended(ERROR_INSTALL_USEREXIT)); }},
             {"1618, another installation in progress", kFails, CheckFault::AnyFailureRefused,
              [] { return Refused(kName, Ended(ERROR_INSTALL_ALREADY_RUNNING)); }},
             {"0, installed", kFails, CheckFault::VerdictInverted, [] { return Refused(kName, Ended(ERROR_SUCCESS)); }},
         }},
        {"FailedUnderWine",
         {
             {"1603, a fatal error", kPasses, CheckFault::VerdictInverted,
              [] { return FailedUnderWine(kName, Ended(ERROR_INSTALL_FAILURE)); }},
             {"1627, a function failed", kPasses, CheckFault::VerdictInverted,
              [] { return FailedUnderWine(kName, Ended(ERROR_FUNCTION_FAILED)); }},
             {"1618, another installation in progress", kFails, CheckFault::AnyFailureUnderWine,
              [] { return FailedUnderWine(kName, Ended(ERROR_INSTALL_ALREADY_RUNNING)); }},
         }},
        // What the external UI handler is given:
        // https://learn.microsoft.com/en-us/windows/win32/api/msi/nc-msi-installui_handlerw
        {"Said",
         {
             {"the launch condition's message", kPasses, CheckFault::VerdictInverted,
              [] { return Said(kName, Ended(ERROR_INSTALL_FAILURE, {kDowngradeMessage}), kDowngradeMessage); }},
             {"another message", kFails, CheckFault::AnyMessageSaid,
              [] { return Said(kName, Ended(ERROR_INSTALL_FAILURE, {kTaskRefusedMessage}), kDowngradeMessage); }},
             {"no message", kFails, CheckFault::VerdictInverted,
              [] { return Said(kName, Ended(ERROR_INSTALL_FAILURE), kDowngradeMessage); }},
         }},
        // The exit code GetExitCodeProcess gives, or the scheduler's last result
        // (https://learn.microsoft.com/en-us/windows/win32/api/taskschd/nf-taskschd-iregisteredtask-get_lasttaskresult),
        // and the value read back (https://learn.microsoft.com/en-us/windows/win32/shell/hkey-type).
        {"RunEnded",
         {
             {"exit code 0, REG_DWORD 0", kPasses, CheckFault::VerdictInverted, [=] { return RunEnded(kName, 0, "ran", zero); }},
             {"exit code 0, REG_DWORD 1 left", kFails, CheckFault::RunExitCodeOnly,
              [] { return RunEnded(kName, 0, "ran", DwordSetting(1)); }},
             {"exit code 0, REG_QWORD 0", kFails, CheckFault::RunExitCodeOnly,
              [] { return RunEnded(kName, 0, "ran", Typed(REG_QWORD, {0, 0, 0, 0, 0, 0, 0, 0})); }},
             // https://learn.microsoft.com/en-us/windows/win32/taskschd/task-scheduler-error-and-success-constants
             {"0x41306, SCHED_S_TASK_TERMINATED, REG_DWORD 0", kFails, CheckFault::RunValueOnly,
              [=] { return RunEnded(kName, SCHED_S_TASK_TERMINATED, "the scheduler's last run result", zero); }},
             // https://learn.microsoft.com/en-us/windows/win32/api/synchapi/nf-synchapi-waitforsingleobject (WAIT_TIMEOUT)
             {"258, no run seen, REG_DWORD 0", kFails, CheckFault::RunValueOnly,
              [=] { return RunEnded(kName, WAIT_TIMEOUT, "no run seen", zero); }},
         }},
        // A run over no driver key: RegOpenKeyEx's ERROR_FILE_NOT_FOUND for the key
        // (https://learn.microsoft.com/en-us/windows/win32/api/winreg/nf-winreg-regopenkeyexw), which the run must not create.
        {"RunLeft no driver key",
         {
             {"exit code 0, no driver key", kPasses, CheckFault::VerdictInverted,
              [] { return RunLeft(kName, 0, "ran", SettingOf(kNoDriverKey), Setting()); }},
             {"exit code 0, the key made with REG_DWORD 0", kFails, CheckFault::RunExitCodeOnly,
              [=] { return RunLeft(kName, 0, "ran", SettingOf(kNoDriverKey), zero); }},
             {"exit code 0, the key made without the value", kFails, CheckFault::RunKeyIgnored,
              [] { return RunLeft(kName, 0, "ran", SettingOf(kNoDriverKey), NoValue()); }},
         }},
        // ITaskSettings::get_ExecutionTimeLimit, an XML duration:
        // https://learn.microsoft.com/en-us/windows/win32/api/taskschd/nf-taskschd-itasksettings-get_executiontimelimit
        {"RegisteredAs machine",
         {
             {"PT5M, the choice machine, the record", kPasses, CheckFault::VerdictInverted,
              [=] { return RegisteredAs(kName, Task(0), *machine, kMachineTask, one, one); }},
             {"the administrators task's PT72H", kFails, CheckFault::TimeLimitIgnored,
              [=] { return RegisteredAs(kName, Task(0, FindTaskKind(kAdministratorsTask)->timeLimit), *machine, kMachineTask, one, one); }},
             {"the choice administrators kept", kFails, CheckFault::ChoiceIgnored,
              [=] { return RegisteredAs(kName, Task(0), *machine, kAdministratorsTask, one, one); }},
             {"no record", kFails, CheckFault::RecordIgnored,
              [=] { return RegisteredAs(kName, Task(0), *machine, kMachineTask, one, L""); }},
             {"no task registered", kFails, CheckFault::VerdictInverted,
              [=] { return RegisteredAs(kName, NoTask(), *machine, kMachineTask, one, one); }},
         }},
        // The products MsiEnumRelatedProducts lists
        // (https://learn.microsoft.com/en-us/windows/win32/api/msi/nf-msi-msienumrelatedproductsw), the task, the
        // key, the folder, the value (https://learn.microsoft.com/en-us/windows/win32/shell/hkey-type).
        {"NothingLeft",
         {
             {"nothing, REG_DWORD 1 back", kPasses, CheckFault::VerdictInverted,
              [] { return NothingLeft(kName, Leftovers(), DwordSetting(1), DwordSetting(1)); }},
             {"a product still listed", kFails, CheckFault::ProductsLeftIgnored,
              [] {
                  Leftovers left;
                  left.products = 1;
                  return NothingLeft(kName, left, DwordSetting(1), DwordSetting(1));
              }},
             {"the task left", kFails, CheckFault::TaskLeftIgnored,
              [] {
                  Leftovers left;
                  left.task = true;
                  return NothingLeft(kName, left, DwordSetting(1), DwordSetting(1));
              }},
             {"Tolvane's 0 left", kFails, CheckFault::ValueLeftIgnored,
              [=] { return NothingLeft(kName, Leftovers(), DwordSetting(1), zero); }},
         }},
        // NoModify, a DWORD RegisterProduct writes where ARPNOMODIFY is set:
        // https://learn.microsoft.com/en-us/windows/win32/msi/arpnomodify, read with RRF_RT_REG_DWORD
        // (https://learn.microsoft.com/en-us/windows/win32/api/winreg/nf-winreg-reggetvaluew).
        {"EntrySays NoModify",
         {
             {"NoModify 1", kPasses, CheckFault::VerdictInverted, [] { return EntrySays(kName, L"NoModify", true, 1, 1); }},
             {"NoModify 0", kFails, CheckFault::EntryReadOnly, [] { return EntrySays(kName, L"NoModify", true, 0, 1); }},
             {"no NoModify (ARPNOMODIFY not set)", kFails, CheckFault::VerdictInverted,
              [] { return EntrySays(kName, L"NoModify", false, 0, 1); }},
         }},
        // Lists in SDDL (https://learn.microsoft.com/en-us/windows/win32/secauthz/ace-strings), read as
        // GetNamedSecurityInfo gives them (https://learn.microsoft.com/en-us/windows/win32/api/aclapi/nf-aclapi-getnamedsecurityinfow):
        // entries by ACE_HEADER (https://learn.microsoft.com/en-us/windows/win32/api/winnt/ns-winnt-ace_header), accounts by
        // well-known SID (https://learn.microsoft.com/en-us/windows/win32/secauthz/well-known-sids), rights by
        // https://learn.microsoft.com/en-us/windows/win32/fileio/file-access-rights-constants.
        {"FolderGuarded",
         {
             {"what a folder under Program Files inherits", kPasses, CheckFault::CreatorOwnerNotExempt,
              [] { return FolderGuarded(kName, Access(kProgramFilesFolder.c_str())); }},
             {"a protected list with everyone denied", kPasses, CheckFault::DenyCounted,
              [] { return FolderGuarded(kName, Access(L"D:P(D;OICI;FA;;;WD)(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)")); }},
             {"Users may modify", kFails, CheckFault::UsersTrusted,
              [] { return FolderGuarded(kName, Access(FolderWith(L"(A;OICI;0x1301bf;;;BU)").c_str())); }},
             {"Authenticated Users may make subfolders (FILE_ADD_SUBDIRECTORY)", kFails, CheckFault::WriteDataOnly,
              [] { return FolderGuarded(kName, Access(FolderWith(L"(A;CI;0x4;;;AU)").c_str())); }},
             {"Users may write attributes", kFails, CheckFault::WriteDataOnly,
              [] { return FolderGuarded(kName, Access(FolderWith(L"(A;;0x100;;;BU)").c_str())); }},
             {"Users may delete what it holds (FILE_DELETE_CHILD)", kFails, CheckFault::WriteDataOnly,
              [] { return FolderGuarded(kName, Access(FolderWith(L"(A;;0x40;;;BU)").c_str())); }},
             {"Everyone may delete it", kFails, CheckFault::WriteDataOnly,
              [] { return FolderGuarded(kName, Access(FolderWith(L"(A;;SD;;;WD)").c_str())); }},
             {"Users may change its access list", kFails, CheckFault::WriteDataOnly,
              [] { return FolderGuarded(kName, Access(FolderWith(L"(A;;WD;;;BU)").c_str())); }},
             {"Users may take it over", kFails, CheckFault::WriteDataOnly,
              [] { return FolderGuarded(kName, Access(FolderWith(L"(A;;WO;;;BU)").c_str())); }},
             {"CREATOR OWNER full control of the folder itself", kFails, CheckFault::CreatorOwnerAlwaysExempt,
              [] { return FolderGuarded(kName, Access(FolderWith(L"(A;;FA;;;CO)").c_str())); }},
             // GetNamedSecurityInfo's null DACL: https://learn.microsoft.com/en-us/windows/win32/secauthz/null-dacls-and-empty-dacls
             {"no access list at all", kFails, CheckFault::NullListAllowed,
              [] { return FolderGuarded(kName, AccessOf(nullptr)); }},
             {"an empty access list: nobody may do anything", kPasses, CheckFault::VerdictInverted,
              [] { return FolderGuarded(kName, Access(L"D:P")); }},
             // ACCESS_ALLOWED_CALLBACK_ACE, the layout of an allowed entry and a condition after it (XA):
             // https://learn.microsoft.com/en-us/windows/win32/api/winnt/ns-winnt-access_allowed_callback_ace
             {"a callback entry granting everyone full control", kFails, CheckFault::UnknownEntriesSkipped,
              [] {
                  return FolderGuarded(kName, Access(FolderWith(L"(A;;FA;;;WD)").c_str(), ACCESS_ALLOWED_CALLBACK_ACE_TYPE));
              }},
             // https://learn.microsoft.com/en-us/windows/win32/debug/system-error-codes--0-499- (5: access denied)
             {"not read: access denied", kFails, CheckFault::UnreadAccessAllowed,
              [] { return FolderGuarded(kName, Unread(ERROR_ACCESS_DENIED)); }},
         }},
        // Event IDs as EvtRender gives them (EvtSystemEventID, in the order logged):
        // https://learn.microsoft.com/en-us/windows/win32/api/winevt/ne-winevt-evt_system_property_id
        {"EventsAre 106 109, no 110",
         {
             {"registered, updated, run by the registration trigger", kPasses, CheckFault::EventsAdjacent,
              [] { return EventsAre(kName, Events({106, 140, 109, 100, 129, 200, 201, 102}), {106, 109}, {110}); }},
             {"run by the registration trigger before it was registered", kFails, CheckFault::EventsAnyOrder,
              [] { return EventsAre(kName, Events({109, 100, 129, 200, 201, 102, 106}), {106, 109}, {110}); }},
             {"registered, never run", kFails, CheckFault::VerdictInverted,
              [] { return EventsAre(kName, Events({106}), {106, 109}, {110}); }},
             {"also run on demand", kFails, CheckFault::RefusedEventsIgnored,
              [] { return EventsAre(kName, Events({106, 109, 100, 200, 201, 102, 110, 100, 200, 201, 102}), {106, 109}, {110}); }},
             // https://learn.microsoft.com/en-us/windows/win32/api/winevt/nf-winevt-evtquery
             {"not read", kFails, CheckFault::VerdictInverted,
              [] {
                  EventReading unread;
                  unread.error = L"EvtQuery failed: error 15007";
                  return EventsAre(kName, unread, {106, 109}, {110});
              }},
         }},
        // IRegisteredTask::get_LastTaskResult
        // (https://learn.microsoft.com/en-us/windows/win32/api/taskschd/nf-taskschd-iregisteredtask-get_lasttaskresult)
        // and its codes (https://learn.microsoft.com/en-us/windows/win32/taskschd/task-scheduler-error-and-success-constants).
        {"LastResultIs",
         {
             {"0x41306 where the time limit ended it", kPasses, CheckFault::VerdictInverted,
              [] { return LastResultIs(kName, Task(SCHED_S_TASK_TERMINATED), SCHED_S_TASK_TERMINATED, "ended"); }},
             {"0x41303, SCHED_S_TASK_HAS_NOT_RUN, where 0 is expected", kFails, CheckFault::LastResultSuccessAlike,
              [] { return LastResultIs(kName, Task(SCHED_S_TASK_HAS_NOT_RUN), 0, "ran"); }},
             {"0 where the time limit should have ended it", kFails, CheckFault::LastResultSuccessAlike,
              [] { return LastResultIs(kName, Task(0), SCHED_S_TASK_TERMINATED, "ended"); }},
             {"no task, where 0 is expected", kFails, CheckFault::LastResultTaskIgnored,
              [] { return LastResultIs(kName, NoTask(), 0, "ran"); }},
         }},
        // dwFileVersionMS and LS (https://learn.microsoft.com/en-us/windows/win32/api/verrsrc/ns-verrsrc-vs_fixedfileinfo)
        // against ProductVersion, major.minor.build (https://learn.microsoft.com/en-us/windows/win32/msi/productversion).
        {"VersionIs",
         {
             {"1.2.3.4 against 1.2.3004", kPasses, CheckFault::VersionFoldedByHundred,
              [] { return VersionIs(kName, Version(1, 2, 3, 4), L"1.2.3004"); }},
             {"1.2.0.34 against 1.2.34", kPasses, CheckFault::VersionTweakDropped,
              [] { return VersionIs(kName, Version(1, 2, 0, 34), L"1.2.34"); }},
             {"1.2.3.4 against 1.2.3, a version that ignores the last part", kFails, CheckFault::VersionTweakDropped,
              [] { return VersionIs(kName, Version(1, 2, 3, 4), L"1.2.3"); }},
             {"1.2.3.4 against 1.2.304", kFails, CheckFault::VersionFoldedByHundred,
              [] { return VersionIs(kName, Version(1, 2, 3, 4), L"1.2.304"); }},
             {"the next release's 1.2.3.5 against 1.2.3004", kFails, CheckFault::VerdictInverted,
              [] { return VersionIs(kName, Version(1, 2, 3, 5), L"1.2.3004"); }},
         }},
        // The verbose log MsiEnableLog writes (https://learn.microsoft.com/en-us/windows/win32/api/msi/nf-msi-msienablelogw),
        // in an 8-bit code page or UTF-16 (https://learn.microsoft.com/en-us/windows/win32/msi/windows-installer-logging).
        {"LogHolds",
         {
             {"the line in an 8-bit log", kPasses, CheckFault::VerdictInverted,
              [] {
                  const std::string log = "MSI (s) (A4:B8) [12:00:01:234]: Product: Tolvane\r\n" + Narrow(kPutBack) + "\r\n";
                  return LogHolds(kName, L"1.log", &log, kPutBack, true);
              }},
             {"the line in a UTF-16 log", kPasses, CheckFault::LogNarrowOnly,
              [] {
                  const std::string log = Utf16Log(L"=== Verbose logging started ===\r\n" + kPutBack + L"\r\n");
                  return LogHolds(kName, L"1.log", &log, kPutBack, true);
              }},
             {"no such line, as it must be", kPasses, CheckFault::LogPresenceIgnored,
              [] {
                  const std::string log = Utf16Log(L"=== Verbose logging started ===\r\n");
                  return LogHolds(kName, L"1.log", &log, kPutBack, false);
              }},
             {"the line where it must not be", kFails, CheckFault::LogPresenceIgnored,
              [] {
                  const std::string log = Narrow(kPutBack);
                  return LogHolds(kName, L"1.log", &log, kPutBack, false);
              }},
             {"the log not read, where the line must not be", kFails, CheckFault::UnreadLogHoldsNothing,
              [] { return LogHolds(kName, L"1.log", nullptr, kPutBack, false); }},
         }},
        // MsiEnumRelatedProducts' product codes:
        // https://learn.microsoft.com/en-us/windows/win32/api/msi/nf-msi-msienumrelatedproductsw
        {"ProductInstalled",
         {
             {"the product alone", kPasses, CheckFault::VerdictInverted,
              [] { return ProductInstalled(kName, {kProduct}, kProduct); }},
             {"the product and the next release", kFails, CheckFault::ProductAmongOthers,
              [] { return ProductInstalled(kName, {kNext, kProduct}, kProduct); }},
             {"the next release alone", kFails, CheckFault::ProductCountOnly,
              [] { return ProductInstalled(kName, {kNext}, kProduct); }},
             {"none", kFails, CheckFault::VerdictInverted, [] { return ProductInstalled(kName, {}, kProduct); }},
         }},
        // A run past its time limit: the service first sends WM_CLOSE and ends the task with TerminateProcess only if it
        // does not close (https://learn.microsoft.com/en-us/windows/win32/api/taskschd/nf-taskschd-itasksettings-get_allowhardterminate;
        // Task Scheduler 1.0 waited three minutes for it:
        // https://learn.microsoft.com/en-us/windows/win32/api/mstask/nf-mstask-itask-setmaxruntime). The last result
        // (https://learn.microsoft.com/en-us/windows/win32/api/taskschd/nf-taskschd-iregisteredtask-get_lasttaskresult):
        // SCHED_S_TASK_TERMINATED or SCHED_S_TASK_RUNNING
        // (https://learn.microsoft.com/en-us/windows/win32/taskschd/task-scheduler-error-and-success-constants), or the exe's
        // own exit code; event IDs as EvtRender gives them.
        {"StuckRunEnded",
         {
             {"0x41306 and event 111, 510 s after the registration: ended by the scheduler", kPasses, CheckFault::StuckOnlyClosed,
              [] { return StuckRunEnded(kName, Stuck(Task(SCHED_S_TASK_TERMINATED), {100, 200, 111}, 510)); }},
             {"0, 332 s after the registration: its box closed on WM_CLOSE", kPasses, CheckFault::StuckOnlyTerminated,
              [] { return StuckRunEnded(kName, Stuck(Task(0), {100, 200, 201, 102}, 332)); }},
             {"0, 40 s after the registration: closed before its time limit", kFails, CheckFault::StuckEarlyAccepted,
              [] { return StuckRunEnded(kName, Stuck(Task(0), {100, 200, 201, 102}, 40)); }},
             {"0x41306 without event 111: ended, but not by its time limit", kFails, CheckFault::StuckEventIgnored,
              [] { return StuckRunEnded(kName, Stuck(Task(SCHED_S_TASK_TERMINATED), {100, 200}, 510)); }},
             {"last result 1: the exe ended with an error", kFails, CheckFault::StuckAnyEnding,
              [] { return StuckRunEnded(kName, Stuck(Task(1), {100, 200, 201, 102}, 332)); }},
             {"0x41301, still running at the end of the wait", kFails, CheckFault::VerdictInverted,
              [] {
                  TaskReading task = Task(SCHED_S_TASK_RUNNING);
                  task.running = true;
                  return StuckRunEnded(kName, Stuck(task, {100, 200}, 630));
              }},
             {"no task", kFails, CheckFault::StuckTaskIgnored, [] { return StuckRunEnded(kName, Stuck(NoTask(), {}, 630)); }},
         }},
        // PendingFileRenameOperations as RegQueryValueEx gives it: a REG_MULTI_SZ
        // (https://learn.microsoft.com/en-us/windows/win32/sysinfo/registry-value-types) of pairs, a source and its
        // target, an empty target a deletion (MoveFileEx with MOVEFILE_DELAY_UNTIL_REBOOT and no new name, a folder
        // deleted only if empty: https://learn.microsoft.com/en-us/windows/win32/api/winbase/nf-winbase-movefileexw;
        // the pairs and the installer's .rbf file: https://learn.microsoft.com/en-us/sysinternals/downloads/pendmoves);
        // paths alike whatever their case (https://learn.microsoft.com/en-us/windows/win32/fileio/naming-a-file).
        {"LeftForRestart, from PendingRenameSources",
         {
             {"the exe's deletion alone", kPasses, CheckFault::NtPrefixKept,
              [] { return LeftForRestart(kName, PendingRenameSources(MultiString({kPendingExe, L""})), kInstalledExe); }},
             {"the exe's deletion after the installer's rollback file's", kPasses, CheckFault::EmptyTargetEndsList,
              [] {
                  return LeftForRestart(kName, PendingRenameSources(MultiString({kPendingRollbackFile, L"", kPendingExe, L""})),
                                        kInstalledExe);
              }},
             {"the exe's deletion, its drive letter in lower case", kPasses, CheckFault::PendingCaseSensitive,
              [] {
                  std::wstring lower = kPendingExe;
                  lower[kNtPrefix.size()] = L'c';
                  return LeftForRestart(kName, PendingRenameSources(MultiString({lower, L""})), kInstalledExe);
              }},
             {"another file renamed to the exe's name: the exe is a target, not deleted", kFails, CheckFault::RenameTargetsListed,
              [] {
                  return LeftForRestart(kName, PendingRenameSources(MultiString({kNtPrefix + L"C:\\Windows\\Temp\\new.exe", kPendingExe})),
                                        kInstalledExe);
              }},
             {"only the folder's deletion", kFails, CheckFault::PendingPrefixOnly,
              [] { return LeftForRestart(kName, PendingRenameSources(MultiString({kPendingFolder, L""})), kInstalledExe); }},
             {"no value", kFails, CheckFault::VerdictInverted,
              [] { return LeftForRestart(kName, PendingRenameSources(L""), kInstalledExe); }},
         }},
        // What the run left pending, for the report's restart line: the entries read after it that were not there before.
        {"AddedSince",
         {
             {"the exe's deletion after the installer's rollback file's", kPasses, CheckFault::PendingBeforeCounted,
              [] { return Gives({kPendingExe}, AddedSince({kPendingRollbackFile}, {kPendingRollbackFile, kPendingExe})); }},
         }},
        // A definition's text as the 64-bit service expands it: a 32-bit process on 64-bit Windows gets ProgramFiles
        // and CommonProgramFiles of the (x86) folders, and ProgramW6432 and CommonProgramW6432 of the 64-bit ones
        // (https://learn.microsoft.com/en-us/windows/win32/winprog64/wow64-implementation-details); variable names
        // alike whatever their case (https://learn.microsoft.com/en-us/dotnet/fundamentals/runtime-libraries/system-environment-getenvironmentvariable).
        {"AsTheServiceExpands",
         {
             {"%ProgramFiles% on 64-bit Windows", kPasses, CheckFault::VerdictInverted,
              [] { return Gives(L"%ProgramW6432%\\Tolvane by hand\\tolvane.exe", AsTheServiceExpands(kHandMadeCommand, true)); }},
             {"%ProgramFiles% on 32-bit Windows, which has no ProgramW6432", kPasses, CheckFault::NativeNamesOn32Bit,
              [] { return Gives(kHandMadeCommand, AsTheServiceExpands(kHandMadeCommand, false)); }},
             {"%PROGRAMFILES% on 64-bit Windows", kPasses, CheckFault::NativeNamesCaseSensitive,
              [] { return Gives(L"%ProgramW6432%\\Tolvane", AsTheServiceExpands(L"%PROGRAMFILES%\\Tolvane", true)); }},
             {"%CommonProgramFiles% on 64-bit Windows", kPasses, CheckFault::CommonFilesLeft,
              [] { return Gives(L"%CommonProgramW6432%\\Tolvane", AsTheServiceExpands(L"%CommonProgramFiles%\\Tolvane", true)); }},
             {"%ProgramFiles(x86)%, the 32-bit folder named on purpose", kPasses, CheckFault::VerdictInverted,
              [] { return Gives(L"%ProgramFiles(x86)%\\Tolvane", AsTheServiceExpands(L"%ProgramFiles(x86)%\\Tolvane", true)); }},
         }},
    };
}

// What a fault makes of its check, for the report.
const char* FaultText(CheckFault fault) {
    static const char* const kTexts[] = {
        "none",
#define TOLVANE_CHECK_FAULT_TEXT(fault, what) #fault ": " what,
        TOLVANE_CHECK_FAULTS_LIST(TOLVANE_CHECK_FAULT_TEXT)
#undef TOLVANE_CHECK_FAULT_TEXT
    };
    return kTexts[static_cast<int>(fault)];
}

bool Passed(const CheckResult& result) {
    return result.verdict == Verdict::Passed;
}

const char* Word(bool passed) {
    return passed ? "passes" : "fails";
}

}  // namespace

CheckFault ActiveCheckFault() {
    return SwitchedOn();
}

int wmain() {
    Checks checks("pilot.check_cases");
    std::set<CheckFault> caught;
    size_t rows = 0;
    for (const Table& table : Tables()) {
        checks.Case(std::string(table.check) + ": " + std::to_string(table.rows.size()) + " readings");
        rows += table.rows.size();
        for (const Row& row : table.rows) {
            const CheckResult result = row.check();
            checks.Expect(Passed(result) == row.passes, "%s: %s, expected it to %s (expected %s; seen %s)", row.reading,
                          Word(Passed(result)), Word(row.passes), result.expected.c_str(), result.seen.c_str());
            FaultSwitch broken(row.caughtFault);
            const bool brokenPassed = Passed(row.check());
            checks.Expect(brokenPassed != row.passes, "%s: %s with the fault %s too: the row does not catch it", row.reading,
                          Word(brokenPassed), FaultText(row.caughtFault));
            caught.insert(row.caughtFault);
        }
    }
    // Each fault is caught by a row, or it tests nothing.
    checks.Case("each fault caught by a row");
    for (int fault = static_cast<int>(CheckFault::None) + 1; fault < static_cast<int>(CheckFault::Count); ++fault) {
        checks.Expect(caught.count(static_cast<CheckFault>(fault)) == 1, "the fault %s is caught by no row",
                      FaultText(static_cast<CheckFault>(fault)));
    }
    std::printf("%zu readings, each judged as it must be and the other way with its fault; %zu faults\n", rows, caught.size());
    return Finish(checks);
}
