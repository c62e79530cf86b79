// Access rights as the security API shows them: a folder's entries, and the
// driver's key's, which the pilot denies to an account for a while and puts
// back as they were.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct AccessEntry {
    std::wstring sid;  // as a string, S-1-...
    bool allows = false;
    DWORD mask = 0;
    BYTE flags = 0;    // inheritance
};

struct AccessReading {
    bool read = false;
    std::wstring error;
    bool everyone = false;  // no list at all: anyone may do anything
    std::vector<AccessEntry> entries;
};

AccessReading ReadFolderAccess(const std::wstring& path);
// The entries of an access list as GetNamedSecurityInfo gives it (null:
// the object has none, and anyone may do anything).
AccessReading AccessOf(const ACL* list);

// A registry key's access list in the 64-bit view, as SDDL ("" where it
// cannot be read), and written back from it: never an empty one, and true
// only where the key then reads back as SDDL says.
std::wstring KeyAccess(const wchar_t* path);
bool SetKeyAccess(const wchar_t* path, const std::wstring& sddl);
// Puts a Deny entry for "Set Value" first in the key's list.
bool DenySetValue(const wchar_t* path, const wchar_t* sid);
