// Turns off auto-negotiation on port 1 of the iaStorA storage driver's
// controller 0.
#pragma once

#include <windows.h>

// Writes the driver's per-port value as the DWORD 0 when the driver's key
// exists. A refused write is reported in a warning box owned by `owner`; the
// call returns once the box is dismissed. Nothing else is reported.
void WriteDriverPortSetting(HWND owner);
