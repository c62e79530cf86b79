// CString: a small owning UTF-16 string with printf-style formatting.
#pragma once

#include <windows.h>

class CString {
public:
    CString() = default;
    CString(const CString&) = delete;
    CString& operator=(const CString&) = delete;
    ~CString();

    // Replaces the contents with the formatted text. On failure (a format the
    // runtime rejects, or no memory) the string is left empty: callers check.
    void Format(const wchar_t* format, ...);

    bool IsEmpty() const { return m_length == 0; }
    operator const wchar_t*() const { return m_data ? m_data : L""; }

private:
    // Takes ownership of a buffer of length + 1 characters from Allocate.
    void Adopt(wchar_t* data, int length);
    static wchar_t* Allocate(int length);

    wchar_t* m_data = nullptr;
    int m_length = 0;
};
