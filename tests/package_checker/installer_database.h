// A package read through Windows Installer itself: its tables, and an
// install session in which its conditions and formatted texts are evaluated
// as the installer evaluates them, without installing anything.
#pragma once

#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include <string>
#include <vector>

#include "tests/common/unique_handle.h"

// The rows of a query, each as its columns' texts (integers as decimals).
// Returns false with the installer's code in `error` when the query fails.
bool ReadRows(MSIHANDLE database, const wchar_t* query, std::vector<std::vector<std::wstring>>& rows, std::string& error);

// An install session of the package that installs nothing: properties are
// set by hand, conditions and texts evaluated by the installer.
class InstallerSession {
public:
    // Opens it; false with a reason when it cannot.
    bool Open(const std::wstring& package, std::string& error);
    void Set(const std::wstring& property, const std::wstring& value);
    std::wstring Get(const std::wstring& property) const;
    // True for an empty condition; false for one that does not hold or that
    // the installer cannot read.
    bool Holds(const std::wstring& condition) const;
    std::wstring Formatted(const std::wstring& text) const;

private:
    InstallerHandle m_session;
};
