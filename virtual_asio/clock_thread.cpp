#include "clock_thread.h"

#include "atomic.h"

namespace kemo::virtual_asio {

namespace {

// Asks a timer that wakes within a fraction of a millisecond where the
// system has one (Windows 10 1803 and later); elsewhere the plain one.
constexpr DWORD kHighResolutionTimer = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION

HANDLE makeTimer() {
    if (HANDLE t = CreateWaitableTimerExW(nullptr, nullptr, kHighResolutionTimer, TIMER_ALL_ACCESS)) return t;
    return CreateWaitableTimerW(nullptr, FALSE, nullptr);
}

}  // namespace

ClockThread::~ClockThread() {
    join();
    if (wake_ != nullptr) CloseHandle(wake_);
    if (timer_ != nullptr) CloseHandle(timer_);
}

bool ClockThread::start(void (*body)(void*), void* context) {
    join();
    if (wake_ == nullptr) wake_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (timer_ == nullptr) timer_ = makeTimer();
    if (wake_ == nullptr || timer_ == nullptr) return false;
    ResetEvent(wake_);
    HMODULE pin = nullptr;
    // The thread's own reference to the DLL, dropped as it exits.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&ClockThread::run), &pin))
        return false;
    body_ = body;
    context_ = context;
    // Suspended, so that id_ is in place before the thread can read it.
    DWORD id = 0;
    const HANDLE handle = CreateThread(nullptr, 0, run, this, CREATE_SUSPENDED, &id);
    if (handle == nullptr) {
        FreeLibrary(pin);
        return false;
    }
    storeRelease(id_, id);
    handle_ = handle;
    // The module handle goes with the thread; run reads it back from there.
    pinned_ = pin;
    ResumeThread(handle);
    return true;
}

void ClockThread::join() {
    if (handle_ == nullptr || isCurrent()) return;
    WaitForSingleObject(handle_, INFINITE);
    CloseHandle(handle_);
    handle_ = nullptr;
    storeRelease(id_, DWORD{0});
}

void ClockThread::detach() {
    if (handle_ == nullptr) return;
    CloseHandle(handle_);
    handle_ = nullptr;
}

bool ClockThread::isCurrent() const {
    const DWORD id = loadAcquire(id_);
    return id != 0 && id == GetCurrentThreadId();
}

void ClockThread::wake() {
    if (wake_ != nullptr) SetEvent(wake_);
}

void ClockThread::rearm() { ResetEvent(wake_); }

bool ClockThread::sleepUntil(std::chrono::steady_clock::time_point due) {
    const auto left = due - std::chrono::steady_clock::now();
    // In units of 100 ns; negative: relative to now.
    const auto ticks =
        std::chrono::duration_cast<std::chrono::duration<long long, std::ratio<1, 10000000>>>(left).count();
    if (ticks <= 0) return WaitForSingleObject(wake_, 0) != WAIT_OBJECT_0;
    LARGE_INTEGER relative;
    relative.QuadPart = -ticks;
    if (!SetWaitableTimer(timer_, &relative, 0, nullptr, nullptr, FALSE)) {
        const auto ms = static_cast<DWORD>((ticks + 9999) / 10000);
        return WaitForSingleObject(wake_, ms) != WAIT_OBJECT_0;
    }
    const HANDLE both[2] = {wake_, timer_};
    return WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0;
}

void ClockThread::sleepUntilWoken() { WaitForSingleObject(wake_, INFINITE); }

DWORD WINAPI ClockThread::run(void* self) {
    auto* thread = static_cast<ClockThread*>(self);
    // Read before the body runs: the body may destroy the owner, and this
    // object with it.
    const HMODULE pin = thread->pinned_;
    thread->body_(thread->context_);
    FreeLibraryAndExitThread(pin, 0);
    return 0;
}

}  // namespace kemo::virtual_asio
