// The program's own definitions of the C library's allocation, locking and
// blocking calls: each counts itself when the calling thread is inside a
// callback, then does the real work (glibc's __libc_* allocator, or the
// next definition found by the dynamic linker). Only for a build without
// sanitizers, which bring their own allocator and interceptors.
#include "rt_interposer.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <sys/select.h>
#include <time.h>
#include <unistd.h>

extern "C" {
// glibc exports these names but its headers do not declare them, so they are declared here with C
// linkage. The allocator goes through them and not through next(), because dlsym may itself
// allocate and would come back into malloc before the real one was known.
void* __libc_malloc(std::size_t);
void __libc_free(void*);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void* __libc_memalign(std::size_t, std::size_t);
}

namespace kemo::test::rt {
namespace {

// kKinds is not a kind: it stands last so that its value, 4, sizes the counter array.
enum Kind { kAllocation, kFree, kLock, kSystemCall, kKinds };

// One flag per thread, false at a thread's start. constinit rules out run-time initialization, so
// malloc can read the flag at any moment, even before main.
constinit thread_local bool inside = false;
// Shared by all threads and zero from program start, so allocations made by early static
// constructors find them ready.
std::atomic<long> counters[kKinds];

// Runs within malloc and the lock functions, so it must neither allocate nor lock. Relaxed order
// is enough because each count stands alone.
inline void note(Kind kind) {
    if (inside) counters[kind].fetch_add(1, std::memory_order_relaxed);
}

// The next definition of `name` after this program's (libc's or libpthread's).
template <typename F>
F next(const char* name, F& slot) {
    // The slot is a static of the calling function, so the lookup is repeated only while it is
    // still null.
    if (slot == nullptr) {
        // RTLD_NEXT skips the program's own definition; a plain lookup by name would find the
        // wrapper again and recurse without end.
        void* symbol = dlsym(RTLD_NEXT, name);
        // The bits are copied because C++ does not guarantee a cast from an object pointer to a
        // function pointer.
        std::memcpy(&slot, &symbol, sizeof slot);
    }
    return slot;
}

}  // namespace

// A flag and not a depth: with two nested on one thread, the end of the inner one stops the
// counting for both.
Inside::Inside() { inside = true; }
Inside::~Inside() { inside = false; }

// The order must follow the members of Counts. The four loads are separate, so the result is one
// consistent picture only once the counted callbacks have stopped.
Counts counts() {
    return {counters[kAllocation].load(), counters[kFree].load(), counters[kLock].load(), counters[kSystemCall].load()};
}

void reset() {
    for (auto& c : counters) c.store(0);
}

}  // namespace kemo::test::rt

using kemo::test::rt::kAllocation;
using kemo::test::rt::kFree;
using kemo::test::rt::kLock;
using kemo::test::rt::kSystemCall;
using kemo::test::rt::next;
using kemo::test::rt::note;

// Allocation.
extern "C" void* malloc(std::size_t n) noexcept {
    note(kAllocation);
    return __libc_malloc(n);
}
extern "C" void free(void* p) noexcept {
    // A null pointer counts too, since the call itself is what is recorded.
    note(kFree);
    __libc_free(p);
}
extern "C" void* calloc(std::size_t count, std::size_t n) noexcept {
    note(kAllocation);
    return __libc_calloc(count, n);
}
// Counts as one allocation and no free, even when the block moves, because the work stays within
// glibc and does not return through malloc or free here.
extern "C" void* realloc(void* p, std::size_t n) noexcept {
    note(kAllocation);
    return __libc_realloc(p, n);
}
extern "C" void* aligned_alloc(std::size_t alignment, std::size_t n) noexcept {
    note(kAllocation);
    return __libc_memalign(alignment, n);
}
extern "C" int posix_memalign(void** out, std::size_t alignment, std::size_t n) noexcept {
    note(kAllocation);
    *out = __libc_memalign(alignment, n);
    return *out != nullptr ? 0 : ENOMEM;
}

namespace {
void* allocate(std::size_t n) {
    note(kAllocation);
    // Calls glibc directly, so one new counts once and not again in malloc. Zero bytes become one,
    // so a null result can only mean failure.
    if (void* p = __libc_malloc(n != 0 ? n : 1)) return p;
    throw std::bad_alloc();
}
void* allocateAligned(std::size_t n, std::align_val_t alignment) {
    note(kAllocation);
    if (void* p = __libc_memalign(static_cast<std::size_t>(alignment), n != 0 ? n : 1)) return p;
    throw std::bad_alloc();
}
// Serves plain and aligned blocks alike, because __libc_free also takes what __libc_memalign
// returned.
void release(void* p) noexcept {
    note(kFree);
    __libc_free(p);
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
// Does not go through allocate(), which throws: here failure must come back as null.
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    note(kAllocation);
    return __libc_malloc(n != 0 ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    note(kAllocation);
    return __libc_malloc(n != 0 ? n : 1);
}
void* operator new(std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocateAligned(n, a); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
// The size, like the alignment in the forms below, is ignored: glibc finds the block from its
// pointer alone.
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

// Locks.
#define KEMO_FORWARD(kind, ret, name, params, args, throws) \
    extern "C" ret name params throws {                     \
        note(kind);                                         \
        static ret(*real) params = nullptr;                 \
        return next(#name, real) args;                      \
    }

// Each use defines one function with its own static pointer to the real one, looked up by name on
// the first call. Unlocking is not forwarded, so a lock and unlock pair counts 1. The last
// argument matches the system header's exception specification and is empty for functions where
// thread cancellation may unwind.
KEMO_FORWARD(kLock, int, pthread_mutex_lock, (pthread_mutex_t * m), (m), noexcept)
KEMO_FORWARD(kLock, int, pthread_mutex_trylock, (pthread_mutex_t * m), (m), noexcept)
KEMO_FORWARD(kLock, int, pthread_mutex_timedlock, (pthread_mutex_t * m, const timespec* t), (m, t), noexcept)
KEMO_FORWARD(kLock, int, pthread_rwlock_rdlock, (pthread_rwlock_t * l), (l), noexcept)
KEMO_FORWARD(kLock, int, pthread_rwlock_wrlock, (pthread_rwlock_t * l), (l), noexcept)
KEMO_FORWARD(kLock, int, pthread_spin_lock, (pthread_spinlock_t * l), (l), noexcept)

// Blocking calls and other system calls.
KEMO_FORWARD(kSystemCall, int, nanosleep, (const timespec* t, timespec* left), (t, left), )
KEMO_FORWARD(kSystemCall, int, clock_nanosleep, (clockid_t c, int f, const timespec* t, timespec* left),
             (c, f, t, left), )
KEMO_FORWARD(kSystemCall, int, usleep, (useconds_t u), (u), )
KEMO_FORWARD(kSystemCall, unsigned, sleep, (unsigned s), (s), )
KEMO_FORWARD(kSystemCall, int, sched_yield, (), (), noexcept)
KEMO_FORWARD(kSystemCall, ssize_t, read, (int fd, void* b, size_t n), (fd, b, n), )
KEMO_FORWARD(kSystemCall, ssize_t, write, (int fd, const void* b, size_t n), (fd, b, n), )
KEMO_FORWARD(kSystemCall, int, poll, (pollfd * fds, nfds_t n, int timeout), (fds, n, timeout), )
KEMO_FORWARD(kSystemCall, int, ppoll, (pollfd * fds, nfds_t n, const timespec* t, const sigset_t* s), (fds, n, t, s), )
KEMO_FORWARD(kSystemCall, int, select, (int n, fd_set* r, fd_set* w, fd_set* e, timeval* t), (n, r, w, e, t), )
KEMO_FORWARD(kSystemCall, int, pthread_cond_wait, (pthread_cond_t * c, pthread_mutex_t* m), (c, m), )
KEMO_FORWARD(kSystemCall, int, pthread_cond_timedwait, (pthread_cond_t * c, pthread_mutex_t* m, const timespec* t),
             (c, m, t), )
KEMO_FORWARD(kSystemCall, int, sem_wait, (sem_t * s), (s), )
KEMO_FORWARD(kSystemCall, int, sem_timedwait, (sem_t * s, const timespec* t), (s, t), )

// syscall() carries the futex waits and wakes of std::atomic::wait and
// notify; it takes at most six word-sized arguments.
extern "C" long syscall(long number, ...) noexcept {
    // Counted once whatever the call number. In the interposer's own test, nanosleep, syscall,
    // write, read and poll make 5.
    note(kSystemCall);
    va_list list;
    va_start(list, number);
    long a[6];
    // The number of arguments passed cannot be known here, so six are read; the kernel uses only
    // those that the call number takes.
    for (auto& x : a) x = va_arg(list, long);
    va_end(list);
    // Written out by hand because the macro cannot pass on a variable argument list. The pointer
    // type stays variadic to match the calling convention of the C library's function.
    static long (*real)(long, ...) = nullptr;
    return next("syscall", real)(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}
