// Where the process looks for a DLL named without a folder.
#pragma once

#include <windows.h>

using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);

// SetDefaultDllDirectories where this Windows has it: from 6.2 on, and on
// 6.0 and 6.1 only with a system update, so it is looked up, not imported.
// Null where it is missing. In a unit of its own, so that a test build can
// stand in for a Windows without it.
SetDefaultDllDirectoriesFunction FindSetDefaultDllDirectories();
