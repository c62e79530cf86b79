// Preloaded into 32-bit processes that run under qemu-user, to give back two
// kernel behaviours that Wine relies on and that qemu 7.2 does not keep:
//
// - mmap with MAP_FIXED_NOREPLACE: qemu takes the address as a hint and maps
//   elsewhere, so Wine's address-space reservation loops through tens of
//   thousands of failing attempts. Here a mapping that did not land at the
//   address asked for is undone and fails with EEXIST, as on the kernel.
// - SIGSEGV: qemu reports trap number -1, so Wine calls every access
//   violation an illegal instruction. The handler the process installs is
//   wrapped so that it sees the page-fault trap number instead.
//
// Built with no C runtime of its own (-nostdlib): it calls libc's syscall(),
// __errno_location() and __sigaction(), which the process has loaded.
// The 32-bit libc's headers are not on the build machine, so the few kernel
// and libc types used are declared here, with the i386 layout.

using size_t = decltype(sizeof(0));

namespace {
constexpr long kSysMunmap = 91;
constexpr long kSysMmap2 = 192;
constexpr int kMapFixedNoReplace = 0x100000;
constexpr long long kMmap2Unit = 4096;  // mmap2 takes its offset in these units
constexpr int kEexist = 17;
constexpr int kEinval = 22;
void* const kMapFailed = reinterpret_cast<void*>(-1L);

constexpr int kSigsegv = 11;
constexpr int kSaSiginfo = 4;
constexpr int kUcontextTrapnoOffset = 68;  // uc_mcontext.gregs[REG_TRAPNO]
constexpr int kTrapUnknown = -1;
constexpr int kTrapPageFault = 14;

struct SigSet {
    unsigned long bits[32];
};
using SigactionHandler = void (*)(int, void*, void*);
struct Sigaction {
    SigactionHandler handler;  // sa_sigaction (or sa_handler)
    SigSet mask;
    int flags;
    void (*restorer)();
};

SigactionHandler g_processSegvHandler = nullptr;

void SegvWithPageFaultTrap(int signal, void* info, void* ucontext) {
    int* trap = reinterpret_cast<int*>(static_cast<char*>(ucontext) + kUcontextTrapnoOffset);
    if (*trap == kTrapUnknown) {
        *trap = kTrapPageFault;
    }
    g_processSegvHandler(signal, info, ucontext);
}
}  // namespace

extern "C" {
long syscall(long number, ...);
int* __errno_location();
int __sigaction(int signal, const Sigaction* action, Sigaction* previous);

__attribute__((visibility("default"))) void* mmap64(void* address, size_t length, int protection, int flags, int fd,
                                                    long long offset) {
    // The kernel's check, which mmap2 cannot make with its offset in pages.
    if (offset % kMmap2Unit != 0) {
        *__errno_location() = kEinval;
        return kMapFailed;
    }
    void* const mapped = reinterpret_cast<void*>(
        syscall(kSysMmap2, address, length, protection, flags, fd, static_cast<unsigned long>(offset / kMmap2Unit)));
    if (mapped == kMapFailed) {
        return kMapFailed;
    }
    if ((flags & kMapFixedNoReplace) != 0 && address != nullptr && mapped != address) {
        syscall(kSysMunmap, mapped, length);
        *__errno_location() = kEexist;
        return kMapFailed;
    }
    return mapped;
}

// The 32-bit offset is unsigned here, as in libc, so files past 2 GiB map.
__attribute__((visibility("default"))) void* mmap(void* address, size_t length, int protection, int flags, int fd,
                                                  long offset) {
    return mmap64(address, length, protection, flags, fd, static_cast<long long>(static_cast<unsigned long>(offset)));
}

__attribute__((visibility("default"))) int sigaction(int signal, const Sigaction* action, Sigaction* previous) {
    if (signal != kSigsegv || action == nullptr || (action->flags & kSaSiginfo) == 0) {
        return __sigaction(signal, action, previous);
    }
    Sigaction wrapped = *action;
    g_processSegvHandler = action->handler;
    wrapped.handler = &SegvWithPageFaultTrap;
    return __sigaction(signal, &wrapped, previous);
}
}
