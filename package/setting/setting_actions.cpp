// The package's own custom actions: the way back to the driver's per-port
// setting as the first install found it. Tolvane writes the value as
// REG_DWORD 0 at every run; this DLL records what was there before the
// first install and puts it back at the removal.
//
// Registry views. The driver's key lives under HKLM\SYSTEM, which Windows
// does not redirect: this 32-bit DLL, the 32-bit tolvane.exe and a 64-bit
// tool all see the one key, so it is opened with no view flag, as the
// program opens it. The record lives beside the task's choice under
// HKLM\Software\Tolvane in the 32-bit view (Software\WOW6432Node\Tolvane
// on 64-bit Windows), the view that the package's reg.exe writes the choice
// in; it is named with KEY_WOW64_32KEY, so that the view never depends on
// who loads the DLL.
//
// Accounts. The reading runs as the user who started the install; the
// deferred actions run as the system account, which may read what that
// user cannot. So each deferred action reads the record itself, and a
// record the reading could not see is never replaced or lost by an
// install, a removal or a rollback; where the reading could not read the
// setting, the record's writer reads it itself. Each says in the log which
// account read what.
//
//   ReadSetting     immediate: sets KeptSetting (the record's text, "none"
//                   or "unreadable"), FoundSetting (the setting now),
//                   FoundTolvanesZero ("1" where that is Tolvane's own 0,
//                   else empty, so that no condition parses a setting) and,
//                   last, SettingRead, which nothing else sets
//   WriteRecord     deferred or rollback, by its data:
//                     record:<setting>  keep this record, over any there
//                     add:<setting>     keep it where no record is
//                     delete            delete the record
//                   where <setting> is found|<setting>, the setting as the
//                   action's account reads it now, or the one after the
//                   bar where that is Tolvane's 0 or cannot be read
//   RestoreSetting  deferred, restore:<the record as the reading saw it>:
//                   puts the recorded setting back over Tolvane's own 0,
//                   then deletes the record; a refusal, or a record or
//                   value it cannot read, keeps it, and is never fatal
//   PutSettingBack  rollback, put back:<setting>|<record>, the setting and
//                   the record as the reading saw them: undoes what the
//                   restore did and nothing else, writing Tolvane's 0
//                   back only where the reading saw it and the value is
//                   still what the restore wrote, and the record where
//                   none is there
// Any of them takes leave:<why>, which changes nothing. Data that is none
// of these (empty, or unreadable) is logged and changes nothing either.
// Written as the program is: Win32 heap buffers and status codes, nothing
// that throws or ends the installer's process.

#include <windows.h>

#include <msi.h>
#include <msiquery.h>

#include "package/setting/setting_record.h"
#include "res/driver_port.h"

namespace {

constexpr PortValueName kPortValueName = MakePortValueName();
constexpr wchar_t kRecordKeyPath[] = L"Software\\Tolvane";
constexpr wchar_t kRecordValueName[] = L"Setting";
constexpr REGSAM kRecordView = KEY_WOW64_32KEY;
constexpr wchar_t kKeptProperty[] = L"KeptSetting";
constexpr wchar_t kFoundProperty[] = L"FoundSetting";
constexpr wchar_t kTolvanesZeroProperty[] = L"FoundTolvanesZero";
constexpr wchar_t kReadProperty[] = L"SettingRead";
// A property that says yes; one that says no is empty.
constexpr wchar_t kYes[] = L"1";
constexpr wchar_t kNo[] = L"";
constexpr wchar_t kDataProperty[] = L"CustomActionData";
// What KeptSetting says where it holds no record's text.
constexpr wchar_t kNoRecord[] = L"none";
constexpr wchar_t kUnreadableRecord[] = L"unreadable";
// The deferred actions' instructions.
constexpr wchar_t kRecordWord[] = L"record:";
constexpr wchar_t kAddWord[] = L"add:";
constexpr wchar_t kDeleteWord[] = L"delete";
constexpr wchar_t kRestoreWord[] = L"restore:";
constexpr wchar_t kPutBackWord[] = L"put back:";
constexpr wchar_t kLeaveWord[] = L"leave:";
constexpr wchar_t kPutBackSeparator = L'|';
constexpr wchar_t kFoundWord[] = L"found|";
// Who reads what, for the log.
constexpr wchar_t kAsUser[] = L"read as the installing user: ";
constexpr wchar_t kAsInstaller[] = L"read as the installer's own account: ";
// The installer's log: "Tolvane: " and up to six pieces of text.
constexpr wchar_t kLogTemplate[] = L"Tolvane: [1][2][3][4][5][6]";
constexpr UINT kLogFields = 6;
constexpr size_t kMaxStatusDigits = 10;  // a LONG's magnitude in decimal
constexpr LONG kDecimalBase = 10;

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows keeps text in UTF-16");

template <size_t N>
constexpr size_t LengthOf(const wchar_t (&)[N]) {
    return N - 1;
}

// Elements on the process heap, one more than asked for and zeroed, so that
// text always has its terminator; freed when it goes out of scope. Empty
// when the allocation failed.
template <typename T>
class HeapBuffer {
public:
    HeapBuffer() = default;
    ~HeapBuffer() { Free(); }
    HeapBuffer(const HeapBuffer&) = delete;
    HeapBuffer& operator=(const HeapBuffer&) = delete;

    // Room for `count` elements; what it held is dropped.
    bool Allocate(size_t count) {
        Free();
        if (count >= MAXDWORD / sizeof(T)) {
            return false;
        }
        m_data = static_cast<T*>(::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, (count + 1) * sizeof(T)));
        m_count = m_data != nullptr ? count : 0;
        return m_data != nullptr;
    }
    T* Get() const { return m_data; }
    size_t Count() const { return m_count; }
    // Keeps the first `count` elements, and a zero after them.
    void Shorten(size_t count) {
        if (count < m_count) {
            m_count = count;
            m_data[count] = T();
        }
    }

private:
    void Free() {
        if (m_data != nullptr) {
            ::HeapFree(::GetProcessHeap(), 0, m_data);
        }
        m_data = nullptr;
        m_count = 0;
    }

    T* m_data = nullptr;
    size_t m_count = 0;
};

using Text = HeapBuffer<wchar_t>;
using Bytes = HeapBuffer<BYTE>;

const char16_t* Utf16(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

bool StartsWith(const wchar_t* text, size_t length, const wchar_t* word, size_t wordLength) {
    return length >= wordLength && ::CompareStringOrdinal(text, static_cast<int>(wordLength), word, static_cast<int>(wordLength), FALSE) == CSTR_EQUAL;
}

bool SameText(const wchar_t* a, size_t aLength, const wchar_t* b, size_t bLength) {
    return aLength == bLength && StartsWith(a, aLength, b, bLength);
}

// An open registry key, closed when it goes out of scope.
class RegistryKey {
public:
    RegistryKey() = default;
    ~RegistryKey() {
        if (m_key != nullptr) {
            ::RegCloseKey(m_key);
        }
    }
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    LONG Open(const wchar_t* path, REGSAM access) { return ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, access, &m_key); }
    LONG Create(const wchar_t* path, REGSAM access) {
        return ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &m_key, nullptr);
    }
    HKEY Get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

// An installer record, closed when it goes out of scope.
class InstallerRecord {
public:
    explicit InstallerRecord(UINT fields) : m_record(::MsiCreateRecord(fields)) {}
    ~InstallerRecord() {
        if (m_record != 0) {
            ::MsiCloseHandle(m_record);
        }
    }
    InstallerRecord(const InstallerRecord&) = delete;
    InstallerRecord& operator=(const InstallerRecord&) = delete;
    MSIHANDLE Get() const { return m_record; }

private:
    MSIHANDLE m_record;
};

// One line in the installer's log. A line that cannot be made is left out:
// the log is no reason to fail.
void Log(MSIHANDLE install, const wchar_t* first, const wchar_t* second = L"", const wchar_t* third = L"", const wchar_t* fourth = L"",
         const wchar_t* fifth = L"", const wchar_t* sixth = L"") {
    InstallerRecord record(kLogFields);
    if (record.Get() == 0) {
        return;
    }
    const wchar_t* pieces[kLogFields] = {first, second, third, fourth, fifth, sixth};
    ::MsiRecordSetStringW(record.Get(), 0, kLogTemplate);
    for (UINT field = 0; field < kLogFields; ++field) {
        ::MsiRecordSetStringW(record.Get(), field + 1, pieces[field]);
    }
    ::MsiProcessMessage(install, INSTALLMESSAGE_INFO, record.Get());
}

// "error <status>", for the log.
class ErrorText {
public:
    explicit ErrorText(LONG status) {
        constexpr wchar_t kPrefix[] = L"error ";
        size_t at = 0;
        for (; at < LengthOf(kPrefix); ++at) {
            m_text[at] = kPrefix[at];
        }
        unsigned long magnitude = status < 0 ? 0UL - static_cast<unsigned long>(status) : static_cast<unsigned long>(status);
        if (status < 0) {
            m_text[at++] = L'-';
        }
        wchar_t digits[kMaxStatusDigits];
        size_t count = 0;
        do {
            digits[count++] = static_cast<wchar_t>(L'0' + magnitude % kDecimalBase);
            magnitude /= kDecimalBase;
        } while (magnitude != 0);
        while (count > 0) {
            m_text[at++] = digits[--count];
        }
        m_text[at] = L'\0';
    }
    const wchar_t* Get() const { return m_text; }

private:
    wchar_t m_text[sizeof(L"error -") / sizeof(wchar_t) + kMaxStatusDigits] = {};
};

// A property's value; false when it cannot be read, which is not the same
// as an empty one.
bool ReadProperty(MSIHANDLE install, const wchar_t* name, Text& value) {
    wchar_t none[1] = L"";
    DWORD length = 0;
    const UINT sized = ::MsiGetPropertyW(install, name, none, &length);
    if (sized == ERROR_SUCCESS) {
        return value.Allocate(0);
    }
    if (sized != ERROR_MORE_DATA || !value.Allocate(length)) {
        return false;
    }
    DWORD room = length + 1;
    if (::MsiGetPropertyW(install, name, value.Get(), &room) != ERROR_SUCCESS) {
        return false;
    }
    value.Shorten(room);
    return true;
}

// A value's type and data, whatever its size.
LONG ReadValue(HKEY key, const wchar_t* name, DWORD& type, Bytes& data) {
    DWORD size = 0;
    LONG status = ::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    while (status == ERROR_SUCCESS) {
        if (!data.Allocate(size)) {
            return ERROR_NOT_ENOUGH_MEMORY;
        }
        DWORD read = size;
        status = ::RegQueryValueExW(key, name, nullptr, &type, data.Get(), &read);
        if (status == ERROR_SUCCESS) {
            data.Shorten(read);
            return status;
        }
        if (status == ERROR_MORE_DATA) {
            size = read;
            status = ERROR_SUCCESS;
        }
    }
    return status;
}

// A setting's text; false when there is no room for it.
bool Format(const Setting& setting, Text& text) {
    const size_t length = FormattedLength(setting);
    return text.Allocate(length) &&
           FormatSetting(setting, reinterpret_cast<char16_t*>(text.Get()), length + 1) == length;
}

// Parses `length` characters of `text`, the bytes into `bytes`.
bool Parse(const wchar_t* text, size_t length, Bytes& bytes, Setting& setting) {
    return bytes.Allocate(length / 2) && ParseSetting(Utf16(text), length, bytes.Get(), bytes.Count(), setting);
}

// The port's value in the open driver's key; one that cannot be read counts
// as unknown, which no removal acts on. `read` says why, where it was an
// error other than no value.
Setting SettingIn(HKEY key, Bytes& bytes, LONG& read) {
    Setting setting;
    DWORD type = REG_NONE;
    read = ReadValue(key, kPortValueName.text, type, bytes);
    if (read == ERROR_SUCCESS) {
        setting.state = SettingState::Value;
        setting.type = type;
        setting.data = bytes.Get();
        setting.size = bytes.Count();
    } else {
        setting.state = read == ERROR_FILE_NOT_FOUND ? SettingState::NoValue : SettingState::Unknown;
    }
    return setting;
}

// The driver's setting now.
Setting FindSetting(Bytes& bytes) {
    RegistryKey key;
    const LONG opened = key.Open(kDriverKeyPath, KEY_QUERY_VALUE);
    if (opened != ERROR_SUCCESS) {
        Setting setting;
        setting.state = opened == ERROR_FILE_NOT_FOUND ? SettingState::NoDriverKey : SettingState::Unknown;
        return setting;
    }
    LONG read = ERROR_SUCCESS;
    return SettingIn(key.Get(), bytes, read);
}

enum class RecordRead { None, Kept, Unreadable };

// The record kept, as the caller's account sees it: none only where there
// is no record at all; Unreadable where it cannot be read, or is not one
// this DLL writes (edited by hand, say). One stored without its terminator
// is read as the text it holds.
// `status` says why it could not be read, where it was an error.
RecordRead ReadRecord(Text& text, LONG& status) {
    RegistryKey key;
    status = key.Open(kRecordKeyPath, KEY_QUERY_VALUE | kRecordView);
    if (status == ERROR_SUCCESS) {
        DWORD type = REG_NONE;
        Bytes data;
        status = ReadValue(key.Get(), kRecordValueName, type, data);
        if (status == ERROR_SUCCESS) {
            // The text up to its terminator, if it was stored with one; a
            // zero anywhere else makes it no record.
            size_t chars = data.Count() / sizeof(wchar_t);
            const wchar_t* stored = reinterpret_cast<const wchar_t*>(data.Get());
            if (chars > 0 && stored[chars - 1] == L'\0') {
                --chars;
            }
            Bytes bytes;
            Setting setting;
            if (type != REG_SZ || data.Count() % sizeof(wchar_t) != 0 || !Parse(stored, chars, bytes, setting)) {
                return RecordRead::Unreadable;
            }
            if (Format(setting, text)) {
                return RecordRead::Kept;
            }
            status = ERROR_NOT_ENOUGH_MEMORY;
        }
    }
    return status == ERROR_FILE_NOT_FOUND ? RecordRead::None : RecordRead::Unreadable;
}

LONG WriteRecordText(const wchar_t* text, size_t length) {
    RegistryKey key;
    LONG status = key.Create(kRecordKeyPath, KEY_SET_VALUE | kRecordView);
    if (status == ERROR_SUCCESS) {
        status = ::RegSetValueExW(key.Get(), kRecordValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                                  static_cast<DWORD>((length + 1) * sizeof(wchar_t)));
    }
    return status;
}

// Deletes the record, then its key once no value of the package is left.
LONG DeleteRecord() {
    RegistryKey key;
    LONG status = key.Open(kRecordKeyPath, KEY_SET_VALUE | KEY_QUERY_VALUE | kRecordView);
    if (status == ERROR_FILE_NOT_FOUND) {
        return ERROR_SUCCESS;
    }
    if (status == ERROR_SUCCESS) {
        status = ::RegDeleteValueW(key.Get(), kRecordValueName);
    }
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        return status;
    }
    DWORD subkeys = 0;
    DWORD values = 0;
    status = ::RegQueryInfoKeyW(key.Get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                                nullptr, nullptr);
    if (status != ERROR_SUCCESS || subkeys != 0 || values != 0) {
        return status;
    }
    return ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kRecordKeyPath, kRecordView, 0);
}

LONG WriteSetting(HKEY key, const Setting& setting) {
    if (setting.state == SettingState::NoValue) {
        const LONG deleted = ::RegDeleteValueW(key, kPortValueName.text);
        return deleted == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : deleted;
    }
    return ::RegSetValueExW(key, kPortValueName.text, 0, setting.type, setting.data, static_cast<DWORD>(setting.size));
}

// A deferred action's data, and the instruction it starts with.
class Instruction {
public:
    // False, logged, when the data cannot be read.
    bool Read(MSIHANDLE install) {
        if (!ReadProperty(install, kDataProperty, m_data)) {
            Log(install, L"the action's data cannot be read: nothing changed");
            return false;
        }
        return true;
    }
    // True when the data starts with `word`; Rest() is what follows it.
    template <size_t N>
    bool Is(const wchar_t (&word)[N]) {
        m_restAt = LengthOf(word);
        return StartsWith(m_data.Get(), m_data.Count(), word, LengthOf(word));
    }
    template <size_t N>
    bool IsExactly(const wchar_t (&word)[N]) {
        return SameText(m_data.Get(), m_data.Count(), word, LengthOf(word));
    }
    const wchar_t* Data() const { return m_data.Get(); }
    const wchar_t* Rest() const { return m_data.Get() + m_restAt; }
    size_t RestLength() const { return m_data.Count() - m_restAt; }
    // Logs data that is no instruction of this action: nothing changes.
    void Refuse(MSIHANDLE install) const { Log(install, L"the action's data \"", Data(), L"\" is no instruction of it: nothing changed"); }

private:
    Text m_data;
    size_t m_restAt = 0;
};

}  // namespace

extern "C" __declspec(dllexport) UINT WINAPI ReadSetting(MSIHANDLE install) {
    Text kept;
    LONG status = ERROR_SUCCESS;
    const RecordRead read = ReadRecord(kept, status);
    const wchar_t* keptText = read == RecordRead::Kept ? kept.Get() : read == RecordRead::None ? kNoRecord : kUnreadableRecord;
    Bytes bytes;
    Text found;
    const Setting setting = FindSetting(bytes);
    if (!Format(setting, found)) {
        Log(install, L"the driver's setting cannot be read: ", ErrorText(ERROR_NOT_ENOUGH_MEMORY).Get());
        return ERROR_INSTALL_FAILURE;
    }
    Log(install, kAsUser, L"the driver's setting found: ", found.Get(), L"; the record kept: ", keptText);
    if (read == RecordRead::Unreadable) {
        Log(install, L"the record cannot be read as a record of the driver's setting",
            status == ERROR_SUCCESS ? L"" : L": ", status == ERROR_SUCCESS ? L"" : ErrorText(status).Get());
    }
    // SettingRead last: it says that the others hold what was read.
    const bool set = ::MsiSetPropertyW(install, kKeptProperty, keptText) == ERROR_SUCCESS &&
                     ::MsiSetPropertyW(install, kFoundProperty, found.Get()) == ERROR_SUCCESS &&
                     ::MsiSetPropertyW(install, kTolvanesZeroProperty, IsTolvanesValue(setting) ? kYes : kNo) == ERROR_SUCCESS &&
                     ::MsiSetPropertyW(install, kReadProperty, kYes) == ERROR_SUCCESS;
    return set ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

// Fails (so that an install ends) only where the record it was told to keep
// is not kept.
extern "C" __declspec(dllexport) UINT WINAPI WriteRecord(MSIHANDLE install) {
    Instruction instruction;
    if (!instruction.Read(install)) {
        return ERROR_INSTALL_FAILURE;
    }
    if (instruction.Is(kLeaveWord)) {
        Log(install, L"the record left as it is: ", instruction.Rest());
        return ERROR_SUCCESS;
    }
    if (instruction.IsExactly(kDeleteWord)) {
        const LONG deleted = DeleteRecord();
        Log(install, deleted == ERROR_SUCCESS ? L"the record deleted" : L"the record not deleted: ",
            deleted == ERROR_SUCCESS ? L"" : ErrorText(deleted).Get());
        return deleted == ERROR_SUCCESS ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
    }
    const bool replaces = instruction.Is(kRecordWord);
    if (!replaces && !instruction.Is(kAddWord)) {
        instruction.Refuse(install);
        return ERROR_INSTALL_FAILURE;
    }
    // The setting to keep: the one given, or the one this account finds
    // now, where the reading could not read it.
    const wchar_t* given = instruction.Rest();
    size_t givenLength = instruction.RestLength();
    Bytes foundBytes;
    Text found;
    if (StartsWith(given, givenLength, kFoundWord, LengthOf(kFoundWord))) {
        given += LengthOf(kFoundWord);
        givenLength -= LengthOf(kFoundWord);
        const Setting now = FindSetting(foundBytes);
        if (!Format(now, found)) {
            Log(install, L"the driver's setting cannot be read: ", ErrorText(ERROR_NOT_ENOUGH_MEMORY).Get());
            return ERROR_INSTALL_FAILURE;
        }
        Log(install, kAsInstaller, L"the driver's setting found: ", found.Get());
        if (now.state != SettingState::Unknown && !IsTolvanesValue(now)) {
            given = found.Get();
            givenLength = found.Count();
        }
    }
    // Never keep a record that no later run could read back.
    Bytes bytes;
    Setting setting;
    if (!Parse(given, givenLength, bytes, setting)) {
        instruction.Refuse(install);
        return ERROR_INSTALL_FAILURE;
    }
    Text earlier;
    LONG status = ERROR_SUCCESS;
    const RecordRead read = ReadRecord(earlier, status);
    if (!replaces && read != RecordRead::None) {
        Log(install, L"the record kept as it was, ", kAsInstaller, read == RecordRead::Kept ? earlier.Get() : L"one that cannot be read");
        return ERROR_SUCCESS;
    }
    status = WriteRecordText(given, givenLength);
    if (status != ERROR_SUCCESS) {
        Log(install, L"the record not kept: ", ErrorText(status).Get());
        return ERROR_INSTALL_FAILURE;
    }
    Log(install, L"the record kept: ", given, read == RecordRead::None ? L"" : L", in place of ",
        read == RecordRead::None ? L"" : read == RecordRead::Kept ? earlier.Get() : L"one that cannot be read");
    return ERROR_SUCCESS;
}

// Whatever happens, the removal goes on: a machine must always be able to
// remove Tolvane. The record goes only once the way back is done (the
// setting put back, or changed since, or nothing to put back); where the
// restore was refused or the driver's key is gone it stays, so that a later
// removal can still put the setting back.
extern "C" __declspec(dllexport) UINT WINAPI RestoreSetting(MSIHANDLE install) {
    constexpr wchar_t kLeft[] = L"the driver's setting left as it is";
    Instruction instruction;
    if (!instruction.Read(install)) {
        return ERROR_SUCCESS;
    }
    Text record;
    LONG status = ERROR_SUCCESS;
    const RecordRead read = ReadRecord(record, status);
    if (read == RecordRead::Unreadable) {
        Log(install, kLeft, L": the record cannot be read as one, and is kept", status == ERROR_SUCCESS ? L"" : L"; ",
            status == ERROR_SUCCESS ? L"" : ErrorText(status).Get());
        return ERROR_SUCCESS;
    }
    if (read == RecordRead::None) {
        Log(install, kLeft, L": no record of it is kept");
        return ERROR_SUCCESS;
    }
    if (instruction.Is(kLeaveWord)) {
        Log(install, kLeft, L" (recorded: ", record.Get(), L"), the record with it: ", instruction.Rest());
        return ERROR_SUCCESS;
    }
    if (!instruction.Is(kRestoreWord)) {
        instruction.Refuse(install);
        return ERROR_SUCCESS;
    }
    Bytes bytes;
    Setting recorded;
    if (!Parse(record.Get(), record.Count(), bytes, recorded)) {
        Log(install, kLeft, L" (recorded: ", record.Get(), L"): the record cannot be parsed, ", ErrorText(ERROR_NOT_ENOUGH_MEMORY).Get(),
            L"; the record kept");
        return ERROR_SUCCESS;
    }
    Log(install, kAsInstaller, L"the record: ", record.Get());
    // The record goes only where the reading saw it too: then the rollback
    // partner can write it back.
    const bool seenByReading = SameText(record.Get(), record.Count(), instruction.Rest(), instruction.RestLength());
    const auto done = [&](const wchar_t* what, const wchar_t* detail) {
        if (!seenByReading) {
            Log(install, what, detail, L"; the record kept, since the installer's reading did not see it: ", record.Get());
            return;
        }
        const LONG deleted = DeleteRecord();
        Log(install, what, detail, deleted == ERROR_SUCCESS ? L"; the record deleted" : L"; the record not deleted: ",
            deleted == ERROR_SUCCESS ? L"" : ErrorText(deleted).Get());
    };
    if (!IsWritable(recorded)) {
        done(L"the driver's setting left as it is: the record says ", record.Get());
        return ERROR_SUCCESS;
    }
    // Opened for the write too: a key that refuses it refuses the restore,
    // whether the open says so (Windows) or the write does.
    RegistryKey key;
    status = key.Open(kDriverKeyPath, KEY_QUERY_VALUE | KEY_SET_VALUE);
    if (status == ERROR_FILE_NOT_FOUND) {
        Log(install, kLeft, L" (recorded: ", record.Get(), L"): the driver's key is gone; the record kept");
        return ERROR_SUCCESS;
    }
    if (status == ERROR_SUCCESS) {
        // Only a value that was read, and is not Tolvane's 0, was changed
        // since; one that cannot be read (out of memory, the driver's key
        // deleted meanwhile) keeps the way back open.
        Bytes nowBytes;
        LONG read = ERROR_SUCCESS;
        const Setting now = SettingIn(key.Get(), nowBytes, read);
        if (now.state == SettingState::Unknown) {
            Log(install, kLeft, L" (recorded: ", record.Get(), L"): the setting cannot be read, ", ErrorText(read).Get(), L"; the record kept");
            return ERROR_SUCCESS;
        }
        if (!IsTolvanesValue(now)) {
            done(L"the driver's setting left as it is: it no longer holds Tolvane's 0, so it was changed since; recorded: ", record.Get());
            return ERROR_SUCCESS;
        }
        status = WriteSetting(key.Get(), recorded);
    }
    if (status != ERROR_SUCCESS) {
        Log(install, kLeft, L" (recorded: ", record.Get(), L"): the restore was refused, ", ErrorText(status).Get(), L"; the record kept");
        return ERROR_SUCCESS;
    }
    done(L"the driver's setting put back: ", record.Get());
    return ERROR_SUCCESS;
}

// Undoes the restore, and only what it did: the restore writes the record's
// setting over Tolvane's 0 and then deletes the record. So Tolvane's 0 goes
// back only where the reading saw it and the value is still the record's
// setting (a value changed by hand meanwhile stands), and never where the
// reading did not read the setting; the record as the reading saw it goes
// back where none is.
extern "C" __declspec(dllexport) UINT WINAPI PutSettingBack(MSIHANDLE install) {
    Instruction instruction;
    if (!instruction.Read(install) || instruction.Is(kLeaveWord)) {
        return ERROR_SUCCESS;
    }
    if (!instruction.Is(kPutBackWord)) {
        instruction.Refuse(install);
        return ERROR_SUCCESS;
    }
    const wchar_t* rest = instruction.Rest();
    const size_t length = instruction.RestLength();
    size_t separator = 0;
    while (separator < length && rest[separator] != kPutBackSeparator) {
        ++separator;
    }
    if (separator == length) {
        instruction.Refuse(install);
        return ERROR_SUCCESS;
    }
    const wchar_t* kept = rest + separator + 1;
    const size_t keptLength = length - separator - 1;
    // What the restore wrote: the record's setting, as it is now (a record
    // the reading did not see stays), else as the reading saw it.
    Text now;
    LONG status = ERROR_SUCCESS;
    const RecordRead read = ReadRecord(now, status);
    const wchar_t* written = read == RecordRead::Kept ? now.Get() : kept;
    const size_t writtenLength = read == RecordRead::Kept ? now.Count() : keptLength;
    Bytes bytes;
    Setting before;
    Bytes writtenBytes;
    Setting restored;
    if (Parse(rest, separator, bytes, before) && IsTolvanesValue(before) && Parse(written, writtenLength, writtenBytes, restored) &&
        IsWritable(restored)) {
        RegistryKey key;
        status = key.Open(kDriverKeyPath, KEY_QUERY_VALUE | KEY_SET_VALUE);
        Bytes valueBytes;
        LONG valueRead = ERROR_SUCCESS;
        Setting value;
        if (status == ERROR_SUCCESS) {
            value = SettingIn(key.Get(), valueBytes, valueRead);
        }
        if (status == ERROR_SUCCESS && SameSetting(value, restored)) {
            status = WriteSetting(key.Get(), before);
            Log(install, status == ERROR_SUCCESS ? L"the driver's setting back as before the removal: Tolvane's 0"
                                                 : L"the driver's setting not put back: ",
                status == ERROR_SUCCESS ? L"" : ErrorText(status).Get());
        } else {
            Log(install, L"the driver's setting left as it is: the restore did not write it, or it was changed since");
        }
    } else {
        Log(install, L"the driver's setting left as it is: the restore wrote nothing to undo");
    }
    // The record as the reading saw it, where the removal took it away.
    Bytes keptBytes;
    Setting keptSetting;
    if (Parse(kept, keptLength, keptBytes, keptSetting) && read == RecordRead::None) {
        status = WriteRecordText(kept, keptLength);
        Log(install, status == ERROR_SUCCESS ? L"the record back: " : L"the record not put back: ",
            status == ERROR_SUCCESS ? kept : ErrorText(status).Get());
    }
    return ERROR_SUCCESS;
}
