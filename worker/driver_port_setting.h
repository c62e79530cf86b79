// Turns off the per-port setting Controller0Phy1ANEnable of the storage
// controller driver installed as the service iaStorA.
#pragma once

#include <windows.h>

// Writes the driver's per-port value as the DWORD 0 when the driver's key
// exists. A refused write is reported in a warning box owned by `owner`; the
// call returns once the box is dismissed. Nothing else is reported.
void WriteDriverPortSetting(HWND owner);
