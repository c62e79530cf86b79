// One owner for each kind of handle the tests open: closed when it goes out
// of scope, never copied. A kind is a small traits struct: the handle's
// type, the value that means "none", and its closer.
#pragma once

#include <windows.h>

#include <msi.h>

template <typename Traits>
class UniqueHandle {
public:
    using Handle = typename Traits::Handle;

    UniqueHandle() = default;
    explicit UniqueHandle(Handle handle) : m_handle(handle) {}
    ~UniqueHandle() {
        if (Valid()) {
            Traits::Close(m_handle);
        }
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;

    bool Valid() const { return m_handle != Traits::None(); }
    Handle Get() const { return m_handle; }
    // For an interface pointer.
    Handle operator->() const { return m_handle; }
    // Where a call that opens one writes it; only while none is held.
    Handle* Out() { return &m_handle; }

private:
    Handle m_handle = Traits::None();
};

// A file (CreateFileW): "none" is INVALID_HANDLE_VALUE.
struct FileTraits {
    using Handle = HANDLE;
    static Handle None() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle handle) { ::CloseHandle(handle); }
};
using FileHandle = UniqueHandle<FileTraits>;

// A kernel object other than a file (a token, a mutex, a process): "none"
// is null.
struct KernelObjectTraits {
    using Handle = HANDLE;
    static Handle None() { return nullptr; }
    static void Close(Handle handle) { ::CloseHandle(handle); }
};
using KernelObject = UniqueHandle<KernelObjectTraits>;

// A directory search (FindFirstFileW).
struct FindTraits {
    using Handle = HANDLE;
    static Handle None() { return INVALID_HANDLE_VALUE; }
    static void Close(Handle handle) { ::FindClose(handle); }
};
using FindHandle = UniqueHandle<FindTraits>;

struct RegistryKeyTraits {
    using Handle = HKEY;
    static Handle None() { return nullptr; }
    static void Close(Handle handle) { ::RegCloseKey(handle); }
};
using RegistryKey = UniqueHandle<RegistryKeyTraits>;

// A key of HKEY_LOCAL_MACHINE opened, or none where it cannot be.
inline RegistryKey OpenMachineKey(const wchar_t* path, REGSAM access) {
    HKEY key = nullptr;
    return RegistryKey(::RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, access, &key) == ERROR_SUCCESS ? key : nullptr);
}

// Memory a call allocated with LocalAlloc for its caller (a security
// descriptor, say).
struct LocalMemoryTraits {
    using Handle = void*;
    static Handle None() { return nullptr; }
    static void Close(Handle memory) { ::LocalFree(memory); }
};
using LocalMemory = UniqueHandle<LocalMemoryTraits>;

// A text a call allocated with LocalAlloc (a SID or an access list in
// words).
struct LocalTextTraits {
    using Handle = wchar_t*;
    static Handle None() { return nullptr; }
    static void Close(Handle text) { ::LocalFree(text); }
};
using LocalText = UniqueHandle<LocalTextTraits>;

// A Windows Installer handle: a database, a record, a session, a view.
struct InstallerHandleTraits {
    using Handle = MSIHANDLE;
    static Handle None() { return 0; }
    static void Close(Handle handle) { ::MsiCloseHandle(handle); }
};
using InstallerHandle = UniqueHandle<InstallerHandleTraits>;

// A COM interface pointer: released.
template <typename Interface>
struct ComTraits {
    using Handle = Interface*;
    static Handle None() { return nullptr; }
    static void Close(Handle pointer) { pointer->Release(); }
};
template <typename Interface>
using ComPointer = UniqueHandle<ComTraits<Interface>>;
