# What Tolvane says of itself, in the tests' own words: each fact said once,
# here. The build writes them as a header for the test programs of both
# builds alone (which include tests/common/product_facts.h) and as
# product_facts.sh for the shell tests (cmake/facts.cmake); CMake reads them
# as variables. Deliberately not the product's own headers, so that a wrong
# constant in the product still fails a test.

tolvane_facts_comment("The warning box of a refused write.")
tolvane_text_fact(kWarningCaption "Pellaris_AN")
tolvane_text_fact(kWarningText "레지스트리 키 생성에 실패하였습니다.")

tolvane_facts_comment("The single-instance guard, in the session's namespace.")
tolvane_text_fact(kInstanceMutexName "Tolvane")

tolvane_facts_comment("Exit codes: a normal run, another copy running, no window.")
tolvane_number_fact(kExitNormal DWORD 0)
tolvane_number_fact(kExitAnotherInstance DWORD 1)
tolvane_number_fact(kExitWorkerNotCreated DWORD 2)

tolvane_facts_comment("The hidden worker: its caption, its timer and the wait before it closes.")
tolvane_text_fact(kWorkerTitle "Tolvane")
tolvane_number_fact(kTimerClose UINT 1)
tolvane_number_fact(kCloseDelayMs double 2000)

tolvane_facts_comment("The framework's standard Help command, which the application routes.")
tolvane_number_fact(kHelpCommandId WORD 57670)

tolvane_facts_comment("Resources, all in Korean (code page 949).")
tolvane_number_fact(kWorkerDialogId UINT 102)
tolvane_number_fact(kAppIconId UINT 128)
tolvane_number_fact(kApplicationManifestId UINT 1)
tolvane_number_fact(kElevationManifestId UINT 130)
tolvane_number_fact(kVersionResourceId UINT 1)
tolvane_number_fact(kResourceLanguage WORD 0x0412)
tolvane_number_fact(kResourceCodePage WORD 949)

tolvane_facts_comment("The version, as the version block says it.")
tolvane_number_fact(kVersionMajor WORD 1)
tolvane_number_fact(kVersionMinor WORD 0)
tolvane_number_fact(kVersionPatch WORD 0)
tolvane_number_fact(kVersionTweak WORD 3)
tolvane_text_fact(kVersionText "1.0.0.3")
tolvane_text_fact(kSpecialBuild "2012-02-09")
tolvane_text_fact(kProductName "Tolvane")

tolvane_facts_comment("The driver's keys under HKEY_LOCAL_MACHINE, and the value Tolvane writes.")
tolvane_text_fact(kServiceKeyPath "SYSTEM\\CurrentControlSet\\services\\iaStorA")
tolvane_text_fact(kParametersKeyPath "SYSTEM\\CurrentControlSet\\services\\iaStorA\\Parameters")
tolvane_text_fact(kDeviceKeyPath "SYSTEM\\CurrentControlSet\\services\\iaStorA\\Parameters\\Device")
tolvane_text_fact(kPortValueName "Controller0Phy1ANEnable")

tolvane_facts_comment("The package: where it installs the exe (on 64-bit Windows, and on 32-bit Windows), the task it registers, the choice it keeps under HKEY_LOCAL_MACHINE (in the 32-bit view), and its refusals.")
tolvane_text_fact(kInstalledExe "C:\\Program Files (x86)\\Tolvane\\tolvane.exe")
tolvane_text_fact(kInstalledExeOn32BitWindows "C:\\Program Files\\Tolvane\\tolvane.exe")
tolvane_text_fact(kTaskName "Tolvane")
tolvane_text_fact(kChoiceKeyPath "Software\\Tolvane")
tolvane_text_fact(kChoiceValueName "Task")
tolvane_text_fact(kDowngradeMessage "A newer version of Tolvane is already installed.")
tolvane_text_fact(kTaskRefusedMessage "TASK must be machine (the default) or administrators.")

tolvane_facts_comment("The two kinds of task (what each must be: its row in tests/common/task_rules.cpp).")
tolvane_text_fact(kMachineTask "machine")
tolvane_text_fact(kAdministratorsTask "administrators")
tolvane_list_fact(kTaskKinds "${kMachineTask}" "${kAdministratorsTask}")

tolvane_facts_comment("Beside the choice, the record of the driver's setting as the first install found it: value:<type>:<hex bytes>, or one of the three words.")
tolvane_text_fact(kRecordValueName "Setting")
tolvane_text_fact(kRecordValuePrefix "value:")
tolvane_text_fact(kRecordNoValue "no value")
tolvane_text_fact(kRecordNoDriverKey "no driver key")
tolvane_text_fact(kRecordUnknown "unknown")
