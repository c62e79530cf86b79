#include "framework/wide_string.h"

#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>

#include <new>

CString::CString(const wchar_t* text) {
    if (text == nullptr) {
        return;
    }
    const int length = static_cast<int>(wcslen(text));
    if (wchar_t* data = Allocate(length)) {
        wmemcpy(data, text, static_cast<size_t>(length) + 1);
        Adopt(data, length);
    }
}

CString::CString(const CString& other) : CString(static_cast<const wchar_t*>(other)) {}

CString& CString::operator=(const CString& other) {
    if (this != &other) {
        CString copy(other);
        Adopt(copy.m_data, copy.m_length);
        copy.m_data = nullptr;
    }
    return *this;
}

CString::~CString() {
    delete[] m_data;
}

void CString::Format(const wchar_t* format, ...) {
    Adopt(nullptr, 0);
    va_list args;
    va_start(args, format);
    va_list measureArgs;
    va_copy(measureArgs, args);
    const int length = _vscwprintf(format, measureArgs);
    va_end(measureArgs);
    if (length >= 0) {
        if (wchar_t* data = Allocate(length)) {
            _vsnwprintf(data, static_cast<size_t>(length) + 1, format, args);
            data[length] = L'\0';
            Adopt(data, length);
        }
    }
    va_end(args);
}

void CString::Adopt(wchar_t* data, int length) {
    delete[] m_data;
    m_data = data;
    m_length = data ? length : 0;
}

wchar_t* CString::Allocate(int length) {
    return new (std::nothrow) wchar_t[static_cast<size_t>(length) + 1];
}

bool operator==(const CString& left, const wchar_t* right) {
    return wcscmp(left, right ? right : L"") == 0;
}
