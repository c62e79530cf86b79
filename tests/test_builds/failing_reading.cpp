// Test build only: the package's custom actions, made to fail two ways.
//   ReadSetting     the reading, cut short: it sets what the reading sets,
//                   all but the mark that the reading happened
//                   (SettingRead), and reports failure; its values look
//                   real, and nothing may act on them
//   RestoreSetting  and the other entries: the package's own, built from its
//                   sources, except that every read of the port's value
//                   fails after the driver's key is open, as it does on
//                   Windows when memory runs out or the key is deleted
//                   while the driver is removed
//   ChangeSettingByHand  the value set to REG_DWORD 2, as a hand would
//                   while a removal runs
// The fault packages carry it beside the package's own DLL, so that a
// removal whose reading fails, or whose restore cannot read the value, can
// be tried. The shipped DLL has no such hook.
#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include "res/driver_port.h"

namespace {

constexpr PortValueName kFailingValue = MakePortValueName();

}  // namespace

LONG WINAPI QueryFailingForThePort(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data, LPDWORD size) {
    if (name != nullptr && ::CompareStringOrdinal(name, -1, kFailingValue.text, -1, TRUE) == CSTR_EQUAL) {
        return ERROR_KEY_DELETED;
    }
    return ::RegQueryValueExW(key, name, reserved, type, data, size);
}

#define RegQueryValueExW QueryFailingForThePort
#define ReadSetting ReadSettingAsShipped
#include "package/setting/setting_actions.cpp"
#undef ReadSetting
#undef RegQueryValueExW

extern "C" __declspec(dllexport) UINT WINAPI ReadSetting(MSIHANDLE install) {
    ::MsiSetPropertyW(install, kKeptProperty, L"value:4:01000000");
    ::MsiSetPropertyW(install, kFoundProperty, L"value:4:00000000");
    ::MsiSetPropertyW(install, kTolvanesZeroProperty, kYes);
    return ERROR_INSTALL_FAILURE;
}

// A change by hand while a removal runs, after its reading: REG_DWORD 2.
extern "C" __declspec(dllexport) UINT WINAPI ChangeSettingByHand(MSIHANDLE) {
    constexpr DWORD kByHand = 2;
    RegistryKey key;
    LONG status = key.Open(kDriverKeyPath, KEY_SET_VALUE);
    if (status == ERROR_SUCCESS) {
        status = ::RegSetValueExW(key.Get(), kFailingValue.text, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&kByHand), sizeof(kByHand));
    }
    return status == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}
