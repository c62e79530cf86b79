// The framework's own global allocation functions. The program throws no
// exceptions, so the standard ones, which throw std::bad_alloc, would only
// bring the C++ exception runtime into the exe (most of its size). When
// memory runs out these raise the system's out-of-memory exception instead:
// unhandled, it ends the process with STATUS_NO_MEMORY, as an uncaught
// bad_alloc would have ended it. The non-throwing forms, for callers that
// can carry on without the memory, are in nothrow_memory.cpp.
#include <windows.h>

#include <cstdlib>
#include <new>

namespace {
void* Allocate(std::size_t bytes) {
    void* memory = std::malloc(bytes ? bytes : 1);
    if (memory == nullptr) {
        ::RaiseException(static_cast<DWORD>(STATUS_NO_MEMORY), EXCEPTION_NONCONTINUABLE, 0, nullptr);
    }
    return memory;
}
}  // namespace

void* operator new(std::size_t bytes) {
    return Allocate(bytes);
}

void* operator new[](std::size_t bytes) {
    return Allocate(bytes);
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete[](void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
