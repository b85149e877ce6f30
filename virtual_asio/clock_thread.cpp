#include "clock_thread.h"

#include "atomic.h"

namespace kemo::virtual_asio {

ClockThread::~ClockThread() { join(); }

bool ClockThread::start(void (*body)(void*), void* context) {
    join();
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
