// Test build only: the allocations that may fail (the non-throwing forms,
// which the string class uses) always do; the others work as usual.
#include <cstdlib>
#include <new>

void* operator new(std::size_t bytes) {
    return std::malloc(bytes ? bytes : 1);
}

void* operator new[](std::size_t bytes) {
    return std::malloc(bytes ? bytes : 1);
}

void* operator new(std::size_t, const std::nothrow_t&) noexcept {
    return nullptr;
}

void* operator new[](std::size_t, const std::nothrow_t&) noexcept {
    return nullptr;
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
