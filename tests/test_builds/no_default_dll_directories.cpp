// Test build only: a Windows without SetDefaultDllDirectories, as 6.0 and
// 6.1 are without their system update.
#include "framework/dll_directories.h"

SetDefaultDllDirectoriesFunction FindSetDefaultDllDirectories() {
    return nullptr;
}
