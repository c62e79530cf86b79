// What Tolvane says of itself, in the tests' own words: each fact said once
// for every test program. Deliberately not the product's own headers, so
// that a wrong constant in the product still fails a test.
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

// Resources.
constexpr UINT kWorkerDialogId = 102;
constexpr UINT kAppIconId = 128;
constexpr UINT kApplicationManifestId = 1;
constexpr UINT kElevationManifestId = 130;
constexpr UINT kVersionResourceId = 1;

// The version, as the version block says it.
constexpr DWORD kVersionHigh = 0x00010000;  // 1.0
constexpr DWORD kVersionLow = 0x00000003;   // 0.3
constexpr wchar_t kVersionText[] = L"1.0.0.3";
constexpr wchar_t kSpecialBuild[] = L"2012-02-09";

// The driver's keys under HKEY_LOCAL_MACHINE, and the value Tolvane writes.
constexpr wchar_t kServiceKeyPath[] = L"SYSTEM\\CurrentControlSet\\services\\iaStorA";
constexpr wchar_t kParametersKeyPath[] = L"SYSTEM\\CurrentControlSet\\services\\iaStorA\\Parameters";
constexpr wchar_t kDeviceKeyPath[] = L"SYSTEM\\CurrentControlSet\\services\\iaStorA\\Parameters\\Device";
constexpr wchar_t kPortValueName[] = L"Controller0Phy1ANEnable";
