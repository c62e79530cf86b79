// The non-throwing allocation functions: null when memory runs out, for
// callers that can carry on without it (the string class). In their own
// unit, so that a test build can link a stand-in.
#include <cstdlib>
#include <new>

void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept {
    return std::malloc(bytes ? bytes : 1);
}

void* operator new[](std::size_t bytes, const std::nothrow_t&) noexcept {
    return std::malloc(bytes ? bytes : 1);
}
