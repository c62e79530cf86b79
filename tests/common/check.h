// Collects the failures of one scenario group and prints each as it occurs.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>

class Checks {
public:
    explicit Checks(const char* group) : m_group(group) {}

    // Names the case whose checks follow.
    void Case(const std::string& name) {
        m_case = name;
        std::printf("[%s] %s\n", m_group, name.c_str());
        std::fflush(stdout);
    }

    bool Expect(bool ok, const char* format, ...) {
        if (!ok) {
            ++m_failures;
            std::printf("  FAILED (%s): ", m_case.c_str());
            va_list args;
            va_start(args, format);
            std::vprintf(format, args);
            va_end(args);
            std::printf("\n");
            std::fflush(stdout);
        }
        return ok;
    }

    int Failures() const { return m_failures; }

private:
    const char* m_group;
    std::string m_case;
    int m_failures = 0;
};

// A test program's exit code: the number of failed checks (0: all passed),
// below kExitUsage, which says it was not given what it needs.
constexpr int kExitUsage = 100;

// Prints the summary line the test runs show ("PASSED: 0 failed check(s)")
// and gives the exit code.
inline int Finish(int failures) {
    std::printf("%s: %d failed check(s)\n", failures ? "FAILED" : "PASSED", failures);
    std::fflush(stdout);
    return failures < kExitUsage ? failures : kExitUsage - 1;
}

inline int Finish(const Checks& checks) {
    return Finish(checks.Failures());
}
