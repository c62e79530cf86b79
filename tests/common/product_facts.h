// What Tolvane says of itself, in the tests' own words: each fact said once
// for every test program, and for the shell tests through the
// product_facts.sh that the build writes from this file
// (tests/write_shell_facts.sh: one `constexpr ... kName = literal;` a line).
// Deliberately not the product's own headers, so that a wrong constant in
// the product still fails a test.
#pragma once

#include <windows.h>

// The warning box of a refused write.
constexpr wchar_t kWarningCaption[] = L"Pellaris_AN";
constexpr wchar_t kWarningText[] = L"레지스트리 키 생성에 실패하였습니다.";

// The single-instance guard, in the session's namespace.
constexpr wchar_t kInstanceMutexName[] = L"Tolvane";

// Exit codes: a normal run, another copy running, no window.
constexpr DWORD kExitNormal = 0;
constexpr DWORD kExitAnotherInstance = 1;
constexpr DWORD kExitWorkerNotCreated = 2;

// The hidden worker: its caption, its timer and the wait before it closes.
constexpr wchar_t kWorkerTitle[] = L"Tolvane";
constexpr UINT kTimerClose = 1;
constexpr double kCloseDelayMs = 2000;

// The framework's standard Help command, which the application routes.
constexpr WORD kHelpCommandId = 57670;

// Resources, all in Korean (code page 949).
constexpr UINT kWorkerDialogId = 102;
constexpr UINT kAppIconId = 128;
constexpr UINT kApplicationManifestId = 1;
constexpr UINT kElevationManifestId = 130;
constexpr UINT kVersionResourceId = 1;
constexpr WORD kResourceLanguage = 0x0412;
constexpr WORD kResourceCodePage = 949;

// The version, as the version block says it.
constexpr WORD kVersionMajor = 1;
constexpr WORD kVersionMinor = 0;
constexpr WORD kVersionPatch = 0;
constexpr WORD kVersionTweak = 3;
constexpr wchar_t kVersionText[] = L"1.0.0.3";
constexpr wchar_t kSpecialBuild[] = L"2012-02-09";
constexpr wchar_t kProductName[] = L"Tolvane";

// The driver's keys under HKEY_LOCAL_MACHINE, and the value Tolvane writes.
constexpr wchar_t kServiceKeyPath[] = L"SYSTEM\\CurrentControlSet\\services\\iaStorA";
constexpr wchar_t kParametersKeyPath[] = L"SYSTEM\\CurrentControlSet\\services\\iaStorA\\Parameters";
constexpr wchar_t kDeviceKeyPath[] = L"SYSTEM\\CurrentControlSet\\services\\iaStorA\\Parameters\\Device";
constexpr wchar_t kPortValueName[] = L"Controller0Phy1ANEnable";

// The package: where it installs the exe (on 64-bit Windows, and on 32-bit
// Windows), the task it registers, the choice it keeps under
// HKEY_LOCAL_MACHINE (in the 32-bit view), each kind of task's time limit,
// and its refusals.
constexpr wchar_t kInstalledExe[] = L"C:\\Program Files (x86)\\Tolvane\\tolvane.exe";
constexpr wchar_t kInstalledExeOn32BitWindows[] = L"C:\\Program Files\\Tolvane\\tolvane.exe";
constexpr wchar_t kTaskName[] = L"Tolvane";
constexpr wchar_t kChoiceKeyPath[] = L"Software\\Tolvane";
constexpr wchar_t kChoiceValueName[] = L"Task";
// Beside the choice, the record of the driver's setting as the first
// install found it.
constexpr wchar_t kRecordValueName[] = L"Setting";
constexpr wchar_t kMachineTask[] = L"machine";
constexpr wchar_t kMachineTaskTimeLimit[] = L"PT5M";
constexpr wchar_t kMachineTaskRegistrationDelay[] = L"PT30S";
constexpr wchar_t kAdministratorsTask[] = L"administrators";
constexpr wchar_t kAdministratorsTaskTimeLimit[] = L"PT72H";
constexpr wchar_t kDowngradeMessage[] = L"A newer version of Tolvane is already installed.";
constexpr wchar_t kTaskRefusedMessage[] = L"TASK must be machine (the default) or administrators.";
