// The driver's keys in the prefix's real registry: preparing states, taking
// whole-subtree snapshots, and access control lists that refuse the program.
#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "tests/common/product_facts.h"
#include "tests/common/text.h"
#include "tests/common/unique_handle.h"

struct RegistryValue {
    DWORD type;
    std::vector<BYTE> data;
    bool operator==(const RegistryValue& other) const { return type == other.type && data == other.data; }
    bool operator!=(const RegistryValue& other) const { return !(*this == other); }
};

// Every key (as "path\") and every value (as "path\:name") below a root, in
// path order. Missing root: empty.
using RegistrySnapshot = std::map<std::wstring, RegistryValue>;

RegistrySnapshot SnapshotServiceTree();
std::wstring SnapshotEntryName(const wchar_t* keyPath, const wchar_t* valueName);
// One line per difference, empty when equal.
std::vector<std::string> DescribeDifferences(const RegistrySnapshot& expected, const RegistrySnapshot& actual);

bool KeyExists(const wchar_t* path);
void DeleteServiceTree();
void CreateKey(const wchar_t* path);
void SetValue(const wchar_t* keyPath, const wchar_t* name, DWORD type, const std::vector<BYTE>& data);
RegistryValue DwordValue(DWORD value);
RegistryValue StringValue(const std::wstring& text);

// Replaces a key's access list (and its owner, when the SDDL names one) for
// its lifetime, then puts the old ones back. The key is opened once up
// front, so the restore works even when the new list refuses everyone.
class ScopedKeySecurity {
public:
    ScopedKeySecurity(const wchar_t* keyPath, const wchar_t* sddl);
    ~ScopedKeySecurity();
    ScopedKeySecurity(const ScopedKeySecurity&) = delete;
    ScopedKeySecurity& operator=(const ScopedKeySecurity&) = delete;
    bool Applied() const { return m_applied; }

private:
    const RegistryKey m_key;
    std::vector<BYTE> m_saved;
    bool m_applied = false;
};

