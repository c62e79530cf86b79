#include "tests/harness/scenario.h"

#include <cstdio>

#include <tlhelp32.h>

namespace {

bool Exists(const std::wstring& path) {
    return ::GetFileAttributesW(ToWindowsPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool FindPrograms(const std::wstring& buildFolder, const std::wstring& product, Programs& programs, std::wstring& missing) {
    const std::wstring tests = buildFolder + L"/tests/";
    programs = {tests + L"tolvane_probe_host.exe",
                product.empty() ? buildFolder + L"/tolvane.exe" : product,
                tests + L"tolvane_no_template.exe",
                tests + L"tolvane_failing_timer.exe",
                tests + L"tolvane_no_text_memory.exe",
                tests + L"tolvane_no_default_dll_directories.exe",
                tests + L"tolvane_planted.dll"};
    for (const std::wstring* path : {&programs.probeHost, &programs.tolvane, &programs.withoutTemplate, &programs.failingTimer,
                                     &programs.noTextMemory, &programs.noDefaultDllDirectories, &programs.plantedDll}) {
        if (!Exists(*path)) {
            missing = *path;
            return false;
        }
    }
    return true;
}

// The driver installed, its device key holding a few port values.
void PrepareDriverWithPorts() {
    DeleteServiceTree();
    SetValue(kServiceKeyPath, L"Start", REG_DWORD, DwordValue(0).data);
    SetValue(kDeviceKeyPath, L"Controller0Phy0ANEnable", REG_DWORD, DwordValue(1).data);
    SetValue(kDeviceKeyPath, kPortValueName, REG_DWORD, DwordValue(1).data);
    SetValue(kDeviceKeyPath, L"Controller0Phy2ANEnable", REG_DWORD, DwordValue(1).data);
    SetValue(kDeviceKeyPath, L"Controller1Phy1ANEnable", REG_DWORD, DwordValue(1).data);
    SetValue(kParametersKeyPath, L"BusType", REG_DWORD, DwordValue(8).data);
    SetValue((std::wstring(kDeviceKeyPath) + L"\\Port1").c_str(), kPortValueName, REG_DWORD, DwordValue(1).data);
}

RegistrySnapshot WithPortValueOff(RegistrySnapshot snapshot) {
    snapshot[SnapshotEntryName(kDeviceKeyPath, kPortValueName)] = DwordValue(0);
    return snapshot;
}

void ExpectTree(Checks& checks, const RegistrySnapshot& expected) {
    for (const auto& line : DescribeDifferences(expected, SnapshotServiceTree())) {
        checks.Expect(false, "registry: %s", line.c_str());
    }
}

void ExpectQuietNormalRun(Checks& checks, const RunRecord& run) {
    std::printf("  ran %.0f ms\n", run.lifetimeMs);
    checks.Expect(run.started, "the program did not start");
    checks.Expect(run.ended, "the program did not end within %lu ms", kRunDeadlineMs);
    checks.Expect(run.exitCode == kExitNormal, "exit code %lu, expected 0", run.exitCode);
    checks.Expect(run.boxesSeen.empty(), "%zu message box(es) shown, expected none", run.boxesSeen.size());
    checks.Expect(!run.anyWindowEverVisible, "a window became visible");
    checks.Expect(run.windowsLeftAfterExit.empty(), "%zu window(s) left after the run", run.windowsLeftAfterExit.size());
}

void RunScenario(Checks& checks, const std::function<void()>& prepare, TreeAfter after, const std::function<void()>& act) {
    prepare();
    const RegistrySnapshot before = SnapshotServiceTree();
    act();
    ExpectTree(checks, after == TreeAfter::PortValueOff ? WithPortValueOff(before) : before);
}

void RunScenario(Checks& checks, TreeAfter after, const std::function<void()>& act) {
    RunScenario(checks, PrepareDriverWithPorts, after, act);
}

int RunningCopies(const std::wstring& exePath) {
    const std::wstring name = exePath.substr(exePath.find_last_of(L"\\/") + 1);
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return kCopiesUnknown;
    }
    int copies = 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        copies += _wcsicmp(entry.szExeFile, name.c_str()) == 0;
    }
    ::CloseHandle(snapshot);
    return copies;
}
