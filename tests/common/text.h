// Text helpers shared by the harness, the exe, task and package checkers, and
// the benchmark.
#pragma once

#include <string>

// UTF-16 to UTF-8, for printing.
std::string Narrow(const std::wstring& text);
// UTF-8 to UTF-16.
std::wstring Wide(const std::string& text);
// TEXT with its environment variables (%ProgramFiles%, ...) expanded as this
// process sees them; TEXT itself where it cannot be expanded.
std::wstring Expanded(const std::wstring& text);
// A path as Windows programs under Wine take it: a Unix path goes through
// drive Z:, which Wine maps to the Unix root.
std::wstring ToWindowsPath(const std::wstring& path);
