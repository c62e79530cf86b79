#include "tests/common/text.h"

#include <windows.h>

#include <algorithm>

std::string Narrow(const std::wstring& text) {
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(bytes > 0 ? bytes - 1 : 0, '\0');
    if (bytes > 1) {
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, narrow.data(), bytes, nullptr, nullptr);
    }
    return narrow;
}

std::wstring ToWindowsPath(const std::wstring& path) {
    std::wstring result = path;
    if (!result.empty() && result[0] == L'/') {
        result = L"Z:" + result;
    }
    std::replace(result.begin(), result.end(), L'/', L'\\');
    return result;
}
