// Measures Tolvane beside its yardstick (the same job straight on Win32, no
// framework, no hardening) and beside the tool an administrator would use
// instead (`reg add` of the same value), in one Wine prefix, and prints the
// figures side by side, after the sizes of the product's exe and of the
// package's custom actions. Never fails on a slow machine.
//
//   tolvane_bench <tolvane.exe to run> <32-bit product exe> <32-bit custom actions DLL> <yardstick exe> [runs]

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "tests/common/pe_file.h"
#include "tests/common/check.h"
#include "tests/common/product_facts.h"
#include "tests/common/process_watch.h"
#include "tests/common/registry_fixture.h"
#include "tests/common/timing.h"

namespace {

constexpr int kDefaultRuns = 7;
constexpr DWORD kPollMs = 1;
constexpr DWORD kSettleMs = 500;
constexpr double kBytesPerKiB = 1024;
constexpr double kCustomActionsTargetKiB = 32;
constexpr double kBytesPerMiB = 1024 * 1024;
constexpr wchar_t kRegExe[] = L"C:\\windows\\system32\\reg.exe";

struct Stats {
    double median, low, high;
};

Stats Summarise(std::vector<double> values) {
    if (values.empty()) {
        return {0, 0, 0};
    }
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.front(), values.back()};
}

void PrintRow(const char* what, const Stats& stats, const char* unit) {
    std::printf("  %-44s %10.1f %s   (%.1f .. %.1f)\n", what, stats.median, unit, stats.low, stats.high);
}

struct RunFigures {
    double writtenMs = -1;  // process start to the value's change; -1 if none seen
    double lifetimeMs = 0;
    double peakWorkingSetMiB = 0;
    DWORD exitCode = 0;
};

struct Program {
    std::wstring exePath;
    std::wstring arguments;
};

// Runs one program to its end, noting when the device key's value changed
// (a registry change notification armed before the start).
RunFigures RunOnce(const Program& program) {
    SetValue(kDeviceKeyPath, kPortValueName, REG_DWORD, DwordValue(1).data);
    RunFigures figures;
    HKEY key = nullptr;
    const HANDLE changed = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Without the notification there is no time of the write to report.
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDeviceKeyPath, 0, KEY_NOTIFY, &key) != ERROR_SUCCESS ||
        ::RegNotifyChangeKeyValue(key, FALSE, REG_NOTIFY_CHANGE_LAST_SET, changed, TRUE) != ERROR_SUCCESS) {
        std::printf("  cannot watch the device key for the write\n");
        ::CloseHandle(changed);
        if (key != nullptr) {
            ::RegCloseKey(key);
        }
        return figures;
    }

    ChildProcess child(program.exePath, ChildProcess::kRunning, program.arguments);
    if (child.Started()) {
        ULONGLONG writtenAt = 0;
        SIZE_T peak = 0;
        const HANDLE process = child.Handle();
        const HANDLE waits[] = {changed, process};
        const ULONGLONG deadline = ::GetTickCount64() + kRunDeadlineMs;
        // Polled while it runs, since the counters of an ended process are
        // not always kept.
        while (child.IsRunning() && ::GetTickCount64() < deadline) {
            const DWORD woke = ::WaitForMultipleObjects(writtenAt ? 1 : 2, writtenAt ? &process : waits, FALSE, kPollMs);
            if (!writtenAt && woke == WAIT_OBJECT_0) {
                writtenAt = NowFileTime();
            }
            PROCESS_MEMORY_COUNTERS memory = {};
            memory.cb = sizeof(memory);
            if (::GetProcessMemoryInfo(process, &memory, sizeof(memory))) {
                peak = std::max(peak, memory.PeakWorkingSetSize);
            }
        }
        child.WaitForExit(0);  // kills it if the deadline passed
        figures.peakWorkingSetMiB = static_cast<double>(peak) / kBytesPerMiB;
        figures.lifetimeMs = child.LifetimeMs();
        if (writtenAt != 0) {
            figures.writtenMs = MillisecondsBetween(child.CreationTime(), writtenAt);
        }
        figures.exitCode = child.ExitCode();
    }
    ::RegCloseKey(key);
    ::CloseHandle(changed);
    return figures;
}

struct Series {
    std::vector<double> written, lifetime, overhead, peak;
    int failures = 0;
};

void Add(Series& series, const RunFigures& figures) {
    series.failures += figures.exitCode != 0 || figures.writtenMs < 0;
    series.written.push_back(figures.writtenMs);
    series.lifetime.push_back(figures.lifetimeMs);
    series.overhead.push_back(figures.lifetimeMs - kCloseDelayMs);
    series.peak.push_back(figures.peakWorkingSetMiB);
}

// The programs take turns, each round starting with the next one, so that
// a machine that slows down for a while, or what one program leaves running
// for a moment after it ends (a console host), slows them all alike. Each
// run starts after a pause for the last one's leftovers to settle.
std::vector<Series> RunSeries(const std::vector<Program>& programs, int runs) {
    std::vector<Series> series(programs.size());
    for (int run = 0; run < runs; ++run) {
        for (size_t turn = 0; turn < programs.size(); ++turn) {
            const size_t index = (run + turn) % programs.size();
            ::Sleep(kSettleMs);
            Add(series[index], RunOnce(programs[index]));
        }
    }
    return series;
}

void PrintWaitingProgram(const char* title, const Series& series) {
    std::printf("%s\n", title);
    PrintRow("start to value written", Summarise(series.written), "ms");
    PrintRow("start to exit", Summarise(series.lifetime), "ms");
    PrintRow(("overhead beyond the designed " + std::to_string(static_cast<int>(kCloseDelayMs)) + " ms wait").c_str(), Summarise(series.overhead), "ms");
    PrintRow("peak working set", Summarise(series.peak), "MiB");
}

// A ratio only where it says something: over a positive figure.
void PrintRatio(const char* label, double numerator, double denominator) {
    if (denominator > 0) {
        std::printf("  %-44s %10.2f x\n", label, numerator / denominator);
    } else {
        std::printf("  %-44s %10s   (the figure beside it is %.2f, not positive)\n", label, "no ratio", denominator);
    }
}

// The bytes of the icon images (RT_ICON) in an exe's resources.
unsigned long IconImageBytes(const std::wstring& path) {
    const HMODULE image = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (image == nullptr) {
        return 0;
    }
    unsigned long bytes = 0;
    ::EnumResourceNamesW(
        image, RT_ICON,
        [](HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR total) -> BOOL {
            *reinterpret_cast<unsigned long*>(total) += ::SizeofResource(module, ::FindResourceW(module, name, type));
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&bytes));
    ::FreeLibrary(image);
    return bytes;
}

DWORD FileBytes(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA attributes = {};
    ::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes);
    return attributes.nFileSizeLow;
}

void PrintSize(const std::wstring& productPath) {
    PeFacts pe;
    std::string error;
    const std::wstring path = ToWindowsPath(productPath);
    if (!ReadPeFile(path, pe, error)) {
        std::printf("  cannot read %s: %s\n", Narrow(path).c_str(), error.c_str());
        return;
    }
    const DWORD total = FileBytes(path);
    DWORD code = 0, resources = 0, other = 0;
    for (const auto& section : pe.sections) {
        if (section.characteristics & IMAGE_SCN_CNT_CODE) {
            code += section.rawSize;
        } else if (section.name == ".rsrc") {
            resources += section.rawSize;
        } else {
            other += section.rawSize;
        }
    }
    std::printf("32-bit tolvane.exe\n");
    std::printf("  %-44s %10lu bytes (%.1f KiB)\n", "file", total, total / kBytesPerKiB);
    std::printf("  %-44s %10lu bytes\n", "code (.text)", code);
    const std::string resourcesLabel = "resources (.rsrc; icon images " + std::to_string(IconImageBytes(path)) + " bytes of it)";
    std::printf("  %-44s %10lu bytes\n", resourcesLabel.c_str(), resources);
    std::printf("  %-44s %10lu bytes\n", "other sections (data, imports, relocations)", other);
    std::printf("  %-44s %10lu bytes\n", "headers and alignment", total - code - resources - other);
}

// The package's custom actions, beside the exe: a DLL of its job's size.
void PrintCustomActionsSize(const std::wstring& dllPath, const std::wstring& productPath) {
    const DWORD dll = FileBytes(ToWindowsPath(dllPath));
    const DWORD exe = FileBytes(ToWindowsPath(productPath));
    std::printf("32-bit tolvane_setting.dll, the package's custom actions (target: at most %.0f KiB)\n", kCustomActionsTargetKiB);
    std::printf("  %-44s %10lu bytes (%.1f KiB)\n", "file", dll, dll / kBytesPerKiB);
    if (dll > 0 && exe > 0) {
        std::printf("  %-44s %10.2f\n", "beside tolvane.exe (DLL / exe)", static_cast<double>(dll) / exe);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: tolvane_bench <tolvane.exe to run> <32-bit product exe> <32-bit custom actions DLL> <yardstick exe> [runs]\n");
        return kExitUsage;
    }
    const int runs = argc > 5 ? std::max(1, _wtoi(argv[5])) : kDefaultRuns;
    PrintSize(argv[2]);
    PrintCustomActionsSize(argv[3], argv[2]);

    DeleteServiceTree();
    CreateKey(kDeviceKeyPath);
    const Program tolvane = {argv[1], {}};
    const Program yardstick = {argv[4], {}};
    const Program regAdd = {kRegExe, std::wstring(L"add \"HKLM\\") + kDeviceKeyPath + L"\" /v " + kPortValueName +
                                         L" /t REG_DWORD /d 0 /f"};
    // One of each first, so none pays for the prefix's first start.
    RunSeries({tolvane, yardstick, regAdd}, 1);
    const std::vector<Series> series = RunSeries({tolvane, yardstick, regAdd}, runs);
    const Series& ours = series[0];
    const Series& plain = series[1];
    const Series& peer = series[2];
    DeleteServiceTree();

    std::printf("\nRuns: %d of each, in the same Wine prefix; median (min .. max)\n", runs);
    // Where a machine cannot run 32-bit code, the product runs under qemu,
    // whose times say nothing about Windows: so the times are of the x86_64
    // build of the same sources, beside the 64-bit reg.exe.
    std::printf("Times and memory are of the x86_64 build: the 32-bit exe may run emulated, and emulated times mean nothing.\n");
    PrintWaitingProgram(("Tolvane (" + Narrow(ToWindowsPath(argv[1])) + ")").c_str(), ours);
    PrintWaitingProgram("Yardstick: the same job straight on Win32, same resources, no framework, no hardening", plain);
    std::printf("reg add (the peer)\n");
    PrintRow("start to value written", Summarise(peer.written), "ms");
    PrintRow("whole run", Summarise(peer.lifetime), "ms");
    PrintRow("peak working set", Summarise(peer.peak), "MiB");

    const double overhead = Summarise(ours.overhead).median;
    const double ourPeak = Summarise(ours.peak).median;
    std::printf("\nTolvane beside its yardstick (what the framework and the hardening cost)\n");
    // The yardstick must do the same job: a run that lives longer or
    // shorter than Tolvane's, beyond what the timing checks allow, waits
    // another delay, and a ratio would compare two jobs.
    const double ourLifetime = Summarise(ours.lifetime).median;
    const double plainLifetime = Summarise(plain.lifetime).median;
    if (std::abs(ourLifetime - plainLifetime) > kDelayToleranceMs) {
        std::printf("  no ratios: Tolvane lived %.0f ms, its yardstick %.0f ms, more than %.0f ms apart: not the same job\n",
                    ourLifetime, plainLifetime, kDelayToleranceMs);
    } else {
        PrintRatio("overhead beyond the wait", overhead, Summarise(plain.overhead).median);
        PrintRatio("start to value written", Summarise(ours.written).median, Summarise(plain.written).median);
        PrintRatio("peak working set", ourPeak, Summarise(plain.peak).median);
    }
    std::printf("\nTolvane beside reg add (what a GUI program costs beyond a console tool)\n");
    PrintRatio("overhead beyond the wait / reg add's run", overhead, Summarise(peer.lifetime).median);
    PrintRatio("peak working set", ourPeak, Summarise(peer.peak).median);
    if (ours.failures || plain.failures || peer.failures) {
        std::printf("\n  note: %d Tolvane, %d yardstick and %d reg runs did not end normally with the value written\n",
                    ours.failures, plain.failures, peer.failures);
    }
    return 0;
}
