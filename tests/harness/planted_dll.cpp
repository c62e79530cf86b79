#include <windows.h>

#include "tests/harness/planted_dll.h"

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) {
        return TRUE;
    }
    if (const HANDLE loaded = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, kPlantedDllLoadedEvent)) {
        ::SetEvent(loaded);
        ::CloseHandle(loaded);
    }
    // Nothing of it runs in the program beyond this.
    return FALSE;
}
