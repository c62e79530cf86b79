#include "tests/package_checker/installer_database.h"

#include <string>

namespace {

// A text the installer gives as its calls do: asked with no room, it says
// its length, then fills a buffer of that length and the terminator.
template <typename Read>
std::wstring InstallerText(Read read) {
    DWORD chars = 0;
    wchar_t none[1] = {};
    if (read(none, &chars) != ERROR_MORE_DATA) {
        return std::wstring();
    }
    std::wstring text(++chars, L'\0');
    read(text.data(), &chars);
    text.resize(chars);
    return text;
}

std::wstring RecordText(MSIHANDLE record, UINT field) {
    return InstallerText([&](wchar_t* buffer, DWORD* chars) { return ::MsiRecordGetStringW(record, field, buffer, chars); });
}

std::string Code(const char* what, UINT result) {
    return std::string(what) + " failed with " + std::to_string(result);
}

}  // namespace

bool ReadRows(MSIHANDLE database, const wchar_t* query, std::vector<std::vector<std::wstring>>& rows, std::string& error) {
    rows.clear();
    InstallerHandle view;
    UINT result = ::MsiDatabaseOpenViewW(database, query, view.Out());
    if (result == ERROR_SUCCESS) {
        result = ::MsiViewExecute(view.Get(), 0);
    }
    if (result != ERROR_SUCCESS) {
        error = Code("the query", result);
        return false;
    }
    while (true) {
        InstallerHandle record;
        result = ::MsiViewFetch(view.Get(), record.Out());
        if (result == ERROR_NO_MORE_ITEMS) {
            return true;
        }
        if (result != ERROR_SUCCESS) {
            error = Code("reading a row", result);
            return false;
        }
        std::vector<std::wstring> row;
        const UINT fields = ::MsiRecordGetFieldCount(record.Get());
        for (UINT field = 1; field <= fields; ++field) {
            row.push_back(RecordText(record.Get(), field));
        }
        rows.push_back(std::move(row));
    }
}

bool InstallerSession::Open(const std::wstring& package, std::string& error) {
    ::MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
    // The machine's own state (products installed, features) plays no part:
    // each situation says what it needs.
    const UINT result = ::MsiOpenPackageExW(package.c_str(), MSIOPENPACKAGEFLAGS_IGNOREMACHINESTATE, m_session.Out());
    if (result != ERROR_SUCCESS) {
        error = Code("opening a session", result);
        return false;
    }
    return true;
}

void InstallerSession::Set(const std::wstring& property, const std::wstring& value) {
    ::MsiSetPropertyW(m_session.Get(), property.c_str(), value.c_str());
}

std::wstring InstallerSession::Get(const std::wstring& property) const {
    return InstallerText(
        [&](wchar_t* buffer, DWORD* chars) { return ::MsiGetPropertyW(m_session.Get(), property.c_str(), buffer, chars); });
}

bool InstallerSession::Holds(const std::wstring& condition) const {
    const MSICONDITION result = ::MsiEvaluateConditionW(m_session.Get(), condition.c_str());
    return result == MSICONDITION_TRUE || result == MSICONDITION_NONE;
}

std::wstring InstallerSession::Formatted(const std::wstring& text) const {
    InstallerHandle record(::MsiCreateRecord(0));
    ::MsiRecordSetStringW(record.Get(), 0, text.c_str());
    return InstallerText(
        [&](wchar_t* buffer, DWORD* chars) { return ::MsiFormatRecordW(m_session.Get(), record.Get(), buffer, chars); });
}
