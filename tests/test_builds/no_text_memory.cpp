// Test build only: the allocations that may fail (the non-throwing forms,
// which the string class uses) always do.
#include <cstddef>
#include <new>

void* operator new(std::size_t, const std::nothrow_t&) noexcept {
    return nullptr;
}

void* operator new[](std::size_t, const std::nothrow_t&) noexcept {
    return nullptr;
}
