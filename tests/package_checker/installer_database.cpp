#include "tests/package_checker/installer_database.h"

#include <string>

namespace {

std::wstring RecordText(MSIHANDLE record, UINT field) {
    DWORD chars = 0;
    wchar_t none[1] = {};
    if (::MsiRecordGetStringW(record, field, none, &chars) != ERROR_MORE_DATA) {
        return std::wstring();
    }
    std::wstring text(++chars, L'\0');
    ::MsiRecordGetStringW(record, field, text.data(), &chars);
    text.resize(chars);
    return text;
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
    DWORD chars = 0;
    wchar_t none[1] = {};
    if (::MsiGetPropertyW(m_session.Get(), property.c_str(), none, &chars) != ERROR_MORE_DATA) {
        return std::wstring();
    }
    std::wstring value(++chars, L'\0');
    ::MsiGetPropertyW(m_session.Get(), property.c_str(), value.data(), &chars);
    value.resize(chars);
    return value;
}

bool InstallerSession::Holds(const std::wstring& condition) const {
    const MSICONDITION result = ::MsiEvaluateConditionW(m_session.Get(), condition.c_str());
    return result == MSICONDITION_TRUE || result == MSICONDITION_NONE;
}

std::wstring InstallerSession::Formatted(const std::wstring& text) const {
    InstallerHandle record(::MsiCreateRecord(0));
    ::MsiRecordSetStringW(record.Get(), 0, text.c_str());
    DWORD chars = 0;
    wchar_t none[1] = {};
    if (::MsiFormatRecordW(m_session.Get(), record.Get(), none, &chars) != ERROR_MORE_DATA) {
        return std::wstring();
    }
    std::wstring formatted(++chars, L'\0');
    ::MsiFormatRecordW(m_session.Get(), record.Get(), formatted.data(), &chars);
    formatted.resize(chars);
    return formatted;
}
