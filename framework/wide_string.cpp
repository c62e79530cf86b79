#include "framework/wide_string.h"

#include <stdarg.h>
#include <stdio.h>
#include <wchar.h>

#include <new>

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
