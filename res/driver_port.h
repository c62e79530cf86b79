// The driver's per-port value that Tolvane turns off: the key it lives in,
// under HKEY_LOCAL_MACHINE, and its name, built from a pattern and the
// port. The program writes it; the package's custom actions record and put
// back what was there before.
#pragma once

#include <cstddef>

// Internal to each file that includes it, as a file's own constants are; the
// program's bytes stay those of its constants written in place.
namespace {

constexpr wchar_t kDriverKeyPath[] = L"SYSTEM\\CurrentControlSet\\services\\iaStorA\\Parameters\\Device";
constexpr wchar_t kValueNamePattern[] = L"Controller0Phy%dANEnable";
constexpr int kPortIndex = 1;

// The value's name, kValueNamePattern with its %d replaced by a one-digit
// port, made when compiled for code that formats no strings.
struct PortValueName {
    wchar_t text[sizeof(kValueNamePattern) / sizeof(wchar_t)] = {};
};

constexpr PortValueName MakePortValueName() {
    constexpr int kDecimalBase = 10;
    static_assert(kPortIndex >= 0 && kPortIndex < kDecimalBase, "the name has room for one digit, where %d stands");
    PortValueName name;
    std::size_t at = 0;
    for (std::size_t i = 0; kValueNamePattern[i] != L'\0'; ++i) {
        if (kValueNamePattern[i] == L'%' && kValueNamePattern[i + 1] == L'd') {
            name.text[at++] = static_cast<wchar_t>(L'0' + kPortIndex);
            ++i;
        } else {
            name.text[at++] = kValueNamePattern[i];
        }
    }
    return name;
}

}  // namespace
