#include "tests/harness/relay_trace.h"

#include <cstdlib>
#include <sstream>

#include "tests/common/text.h"

namespace {
constexpr wchar_t kDebugKey[] = L"Software\\Wine\\Debug";
constexpr wchar_t kRelayIncludeValue[] = L"RelayInclude";
constexpr wchar_t kDebugVariable[] = L"WINEDEBUG";
constexpr wchar_t kStandardErrorVariable[] = L"TOLVANE_WINE_STDERR";
constexpr wchar_t kTraceChannels[] = L"+relay,+loaddll,";
// A channel's own line: "trace:commctrl:InitCommonControlsEx 0xff".
constexpr char kChannelLinePrefix[] = "trace:";
constexpr size_t kChannelLinePrefixSize = sizeof(kChannelLinePrefix) - 1;

UINT64 Hex(const std::string& text) {
    return std::strtoull(text.c_str(), nullptr, 16);
}

// Splits "a,b L\"x,y\",c" at the commas outside quotes.
std::vector<std::string> SplitArguments(const std::string& list) {
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false;
    for (size_t i = 0; i < list.size(); ++i) {
        const char c = list[i];
        if (quoted && c == '\\' && i + 1 < list.size()) {
            current += c;
            current += list[++i];
            continue;
        }
        if (c == '"') {
            quoted = !quoted;
        }
        if (c == ',' && !quoted) {
            arguments.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty() || !arguments.empty()) {
        arguments.push_back(current);
    }
    return arguments;
}

// "0048:Call KERNEL32.CreateMutexW(...) ret=140005488": the thread id, and
// the part after it.
bool SplitLine(const std::string& line, std::string& thread, std::string& body) {
    const size_t threadEnd = line.find(':');
    if (threadEnd == std::string::npos) {
        return false;
    }
    thread = line.substr(0, threadEnd);
    body = line.substr(threadEnd + 1);
    return true;
}

std::string FunctionName(const std::string& qualified) {
    const size_t dot = qualified.find('.');
    return dot == std::string::npos ? qualified : qualified.substr(dot + 1);
}
}  // namespace

UINT64 TracedCall::Number(size_t index) const {
    return index < arguments.size() ? Hex(arguments[index]) : 0;
}

std::string TracedCall::Text(size_t index) const {
    if (index >= arguments.size()) {
        return {};
    }
    const std::string& argument = arguments[index];
    const size_t open = argument.find('"');
    const size_t close = argument.rfind('"');
    if (open == std::string::npos || close <= open) {
        return {};
    }
    std::string text;
    for (size_t i = open + 1; i < close; ++i) {
        if (argument[i] == '\\' && i + 1 < close) {
            ++i;
        }
        text += argument[i];
    }
    return text;
}

ScopedRelayTrace::ScopedRelayTrace(const std::wstring& functions, const std::wstring& extraChannel) {
    wchar_t saved[256] = {};
    ::GetEnvironmentVariableW(kDebugVariable, saved, 256);
    m_savedDebug = saved;
    ::SetEnvironmentVariableW(kDebugVariable, (kTraceChannels + extraChannel).c_str());
    if (functions.empty()) {
        ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kDebugKey, kRelayIncludeValue);
    } else {
        ::RegSetKeyValueW(HKEY_CURRENT_USER, kDebugKey, kRelayIncludeValue, REG_SZ, functions.c_str(),
                          static_cast<DWORD>((functions.size() + 1) * sizeof(wchar_t)));
    }
}

ScopedRelayTrace::~ScopedRelayTrace() {
    ::RegDeleteKeyValueW(HKEY_CURRENT_USER, kDebugKey, kRelayIncludeValue);
    ::SetEnvironmentVariableW(kDebugVariable, m_savedDebug.empty() ? nullptr : m_savedDebug.c_str());
}

StandardErrorLog::StandardErrorLog() {
    wchar_t path[MAX_PATH] = {};
    if (::GetEnvironmentVariableW(kStandardErrorVariable, path, MAX_PATH) == 0) {
        return;
    }
    m_path = ToWindowsPath(path);
    WIN32_FILE_ATTRIBUTE_DATA attributes = {};
    if (::GetFileAttributesExW(m_path.c_str(), GetFileExInfoStandard, &attributes)) {
        m_start = (static_cast<UINT64>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
    }
}

std::string StandardErrorLog::ReadNew() const {
    std::string contents;
    const HANDLE file = ::CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return contents;
    }
    LARGE_INTEGER start = {};
    start.QuadPart = static_cast<LONGLONG>(m_start);
    ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN);
    char buffer[65536];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
        contents.append(buffer, read);
    }
    ::CloseHandle(file);
    return contents;
}

bool FindModuleBase(const std::string& trace, const std::wstring& fileName, UINT64& base, std::string& thread) {
    const std::string name = "\\\\" + Narrow(fileName) + "\" at ";
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        const size_t found = line.find(name);
        std::string body;
        if (line.find(":trace:loaddll:") != std::string::npos && found != std::string::npos && SplitLine(line, thread, body)) {
            base = Hex(line.substr(found + name.size()));
            return true;
        }
    }
    return false;
}

std::vector<TracedCall> CallsMadeBy(const std::string& trace, const std::string& thread, UINT64 imageBase, UINT64 imageSize) {
    static const std::string kCall = "Call ", kRet = "Ret  ", kReturnTo = " ret=", kResult = " retval=";
    std::vector<TracedCall> calls;
    std::istringstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::string lineThread, body;
        if (!SplitLine(line, lineThread, body) || lineThread != thread) {
            continue;
        }
        const size_t returnTo = body.rfind(kReturnTo);
        if (body.compare(0, kCall.size(), kCall) == 0 && returnTo != std::string::npos) {
            const UINT64 address = Hex(body.substr(returnTo + kReturnTo.size()));
            const size_t open = body.find('(');
            const size_t close = body.rfind(')', returnTo);
            if (address < imageBase || address >= imageBase + imageSize || open == std::string::npos ||
                close == std::string::npos) {
                continue;
            }
            TracedCall call;
            call.function = FunctionName(body.substr(kCall.size(), open - kCall.size()));
            call.arguments = SplitArguments(body.substr(open + 1, close - open - 1));
            call.returnAddress = address;
            calls.push_back(call);
        } else if (body.compare(0, kRet.size(), kRet) == 0 && returnTo != std::string::npos) {
            const UINT64 address = Hex(body.substr(returnTo + kReturnTo.size()));
            const std::string function = FunctionName(body.substr(kRet.size(), body.find('(') - kRet.size()));
            const size_t result = body.find(kResult);
            for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
                if (!call->returned && call->function == function && call->returnAddress == address) {
                    call->returned = true;
                    call->result = result == std::string::npos ? 0 : Hex(body.substr(result + kResult.size()));
                    break;
                }
            }
        } else if (body.compare(0, kChannelLinePrefixSize, kChannelLinePrefix) == 0) {
            // Inside that call.
            const size_t channelEnd = body.find(':', kChannelLinePrefixSize);
            const size_t nameEnd = channelEnd == std::string::npos ? std::string::npos : body.find(' ', channelEnd);
            if (nameEnd == std::string::npos) {
                continue;
            }
            const std::string function = body.substr(channelEnd + 1, nameEnd - channelEnd - 1);
            for (auto call = calls.rbegin(); call != calls.rend(); ++call) {
                if (!call->returned && call->function == function && call->detail.empty()) {
                    call->detail = body.substr(nameEnd + 1);
                    break;
                }
            }
        }
    }
    return calls;
}
