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
