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

std::wstring Wide(const std::string& text) {
    const int chars = ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(chars > 0 ? chars - 1 : 0, L'\0');
    if (chars > 1) {
        ::MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), chars);
    }
    return wide;
}

std::wstring Expanded(const std::wstring& text) {
    const DWORD chars = ::ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    std::wstring expanded(chars, L'\0');
    if (chars == 0 || ::ExpandEnvironmentStringsW(text.c_str(), expanded.data(), chars) != chars) {
        return text;
    }
    expanded.resize(chars - 1);
    return expanded;
}

std::wstring ToWindowsPath(const std::wstring& path) {
    std::wstring result = path;
    if (!result.empty() && result[0] == L'/') {
        result = L"Z:" + result;
    }
    std::replace(result.begin(), result.end(), L'/', L'\\');
    return result;
}
