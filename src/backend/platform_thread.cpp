/*
 * Implements the thread, the recursive lock, the clock and the sleep twice: on Win32 calls under
 * _WIN32, on the C++ library elsewhere. A started thread counts as running until join, which the
 * destructor also calls, has waited for it. Deadlines for sleepUntil are readings of
 * monotonicSeconds plus the wait wanted.
 */
#include "backend/platform_thread.h"

#ifdef _WIN32
#include <windows.h>

#include <new>
#else
#include <chrono>
#endif

namespace kemo::backend::platform {

#ifdef _WIN32

namespace {
struct Start {
    void (*body)(void*);
    void* arg;
};
DWORD WINAPI threadEntry(LPVOID p) {
    Start s = *static_cast<Start*>(p);
    // The new thread owns the record once CreateThread has succeeded; it is copied and freed
    // first, so nothing is left to free after the body.
    delete static_cast<Start*>(p);
    s.body(s.arg);
    return 0;
}
CRITICAL_SECTION* section(unsigned char* storage) { return reinterpret_cast<CRITICAL_SECTION*>(storage); }
static_assert(sizeof(CRITICAL_SECTION) <= 64);
}  // namespace

Thread::~Thread() { join(); }

bool Thread::start(void (*body)(void*), void* arg) {
    auto* s = new (std::nothrow) Start{body, arg};
    if (s == nullptr) return false;
    DWORD id = 0;
    HANDLE h = CreateThread(nullptr, 0, threadEntry, s, 0, &id);
    // No thread will run threadEntry, so the record must be freed here.
    if (h == nullptr) {
        delete s;
        return false;
    }
    handle_ = h;
    id_ = id;
    return true;
}

void Thread::join() {
    if (handle_ == nullptr) return;
    WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
    CloseHandle(static_cast<HANDLE>(handle_));
    // Without this reset a second join, such as the destructor's after an explicit one, would wait
    // on a closed handle.
    handle_ = nullptr;
    id_ = 0;
}

// Stays true after the body has returned, until join clears the handle.
bool Thread::running() const { return handle_ != nullptr; }
bool Thread::isCurrent() const { return handle_ != nullptr && GetCurrentThreadId() == id_; }

Mutex::Mutex() { InitializeCriticalSection(section(section_)); }
Mutex::~Mutex() { DeleteCriticalSection(section(section_)); }
void Mutex::lock() { EnterCriticalSection(section(section_)); }
void Mutex::unlock() { LeaveCriticalSection(section(section_)); }

double monotonicSeconds() {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

void sleepUntil(double deadline) {
    for (;;) {
        double left = deadline - monotonicSeconds();
        if (left <= 0) return;
        // Sleep() has millisecond granularity at best; sleep short of the
        // deadline and yield for the rest.
        DWORD ms = static_cast<DWORD>(left * 1000.0);
        // With 10.5 ms left, ms is 10 and Sleep gets 9; below 2 ms it gets 0, and the loop yields
        // until the deadline passes.
        Sleep(ms > 1 ? ms - 1 : 0);
    }
}

#else

Thread::~Thread() { join(); }

bool Thread::start(void (*body)(void*), void* arg) {
    try {
        thread_ = std::thread(body, arg);
    } catch (...) {
        return false;
    }
    return true;
}

void Thread::join() {
    if (thread_.joinable()) thread_.join();
}

bool Thread::running() const { return thread_.joinable(); }
bool Thread::isCurrent() const { return thread_.joinable() && thread_.get_id() == std::this_thread::get_id(); }

Mutex::Mutex() = default;
Mutex::~Mutex() = default;
void Mutex::lock() { mutex_.lock(); }
void Mutex::unlock() { mutex_.unlock(); }

double monotonicSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleepUntil(double deadline) {
    using namespace std::chrono;
    double left = deadline - monotonicSeconds();
    if (left > 0) std::this_thread::sleep_for(duration<double>(left));
}

#endif

}  // namespace kemo::backend::platform
