// Test build only: the package's reading of the driver's setting, cut short.
// It sets what the reading sets, all but the mark that the reading happened
// (SettingRead), and reports failure. The fault packages carry it beside the
// package's own DLL, so that a removal whose reading fails can be tried: its
// values look real, and nothing may act on them.
#include <windows.h>

#include <msi.h>
#include <msiquery.h>

extern "C" __declspec(dllexport) UINT WINAPI ReadSetting(MSIHANDLE install) {
    ::MsiSetPropertyW(install, L"KeptSetting", L"value:4:01000000");
    ::MsiSetPropertyW(install, L"FoundSetting", L"value:4:00000000");
    return ERROR_INSTALL_FAILURE;
}
