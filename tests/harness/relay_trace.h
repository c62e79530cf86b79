// Wine's relay trace of one run: the calls a program made into the system
// DLLs, in order, with their arguments and results. Wine writes it to the
// process's standard error when WINEDEBUG names the relay channel; the
// functions traced are listed under HKCU\Software\Wine\Debug, RelayInclude.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

struct TracedCall {
    std::string function;
    // As printed: a number in hex, followed by the text for a string pointer.
    std::vector<std::string> arguments;
    UINT64 returnAddress = 0;
    bool returned = false;
    UINT64 result = 0;
    // What the called function's own trace channel said inside the call.
    std::string detail;

    // Argument `index` as a number (0 when missing), and its low 32 bits,
    // which is how int-sized arguments compare on both targets.
    UINT64 Number(size_t index) const;
    DWORD Low32(size_t index) const { return static_cast<DWORD>(Number(index)); }
    // The text of a string argument, unescaped; empty when it has none.
    std::string Text(size_t index) const;
};

// Turns the relay channel and the module loads on, with the given channel
// too, for the programs this process starts while it
// lives, and lists the functions to trace (none listed: every function).
// Puts both settings back after.
class ScopedRelayTrace {
public:
    ScopedRelayTrace(const std::wstring& functions, const std::wstring& extraChannel);
    ~ScopedRelayTrace();
    ScopedRelayTrace(const ScopedRelayTrace&) = delete;
    ScopedRelayTrace& operator=(const ScopedRelayTrace&) = delete;

private:
    std::wstring m_savedDebug;
};

// Wine writes its debug channels to each process's Unix standard error,
// which a child inherits from the harness whatever its Windows handles say.
// The test run sends the harness's to the file TOLVANE_WINE_STDERR names
// (see scripts/wine.sh); this reads what was added to it since construction.
class StandardErrorLog {
public:
    StandardErrorLog();
    bool Available() const { return !m_path.empty(); }
    std::string ReadNew() const;

private:
    std::wstring m_path;
    UINT64 m_start = 0;
};

// Where the module of the given file name was loaded, and by which thread,
// from the loaddll channel's "TID:...Loaded L"...\name" at ADDRESS" line.
// The first such line: for an exe, its process's main thread.
bool FindModuleBase(const std::string& trace, const std::wstring& fileName, UINT64& base, std::string& thread);

// The calls of one thread that return into [imageBase, imageBase +
// imageSize): the module's own, not those the system makes on its behalf,
// nor another process's whose image lies at the same address (Wine's own
// programs, started meanwhile, share the log).
std::vector<TracedCall> CallsMadeBy(const std::string& trace, const std::string& thread, UINT64 imageBase, UINT64 imageSize);
