#include <windows.h>

#include "base/atomic.h"
#include "backend/platform/thread.h"

namespace kemo::backend::platform {

using base::loadAcquire;
using base::storeRelease;

Thread::~Thread() { join(); }

bool Thread::start(void (*body)(void*), void* arg) {
    HMODULE module = nullptr;
    // The thread's own reference to the library, taken from an address in
    // it and dropped by the thread as it exits.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&Thread::run), &module))
        return false;
    body_ = body;
    arg_ = arg;
    module_ = module;
    // Suspended, so that id_ is in place before the thread can ask isCurrent.
    DWORD id = 0;
    HANDLE handle = CreateThread(nullptr, 0, run, this, CREATE_SUSPENDED, &id);
    if (handle == nullptr) {
        FreeLibrary(module);
        return false;
    }
    storeRelease(id_, static_cast<unsigned long>(id));
    handle_ = handle;
    ResumeThread(handle);
    return true;
}

void Thread::join() {
    if (handle_ == nullptr) return;
    WaitForSingleObject(static_cast<HANDLE>(handle_), INFINITE);
    CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
    storeRelease(id_, 0ul);
}

bool Thread::isCurrent() const {
    const unsigned long id = loadAcquire(const_cast<unsigned long&>(id_));
    return id != 0 && id == GetCurrentThreadId();
}

unsigned long __stdcall Thread::run(void* self) {
    auto* thread = static_cast<Thread*>(self);
    const HMODULE module = static_cast<HMODULE>(thread->module_);
    thread->body_(thread->arg_);
    // The last code of the library this thread runs: the module may be
    // unloaded as the reference goes, and the thread never returns into it.
    FreeLibraryAndExitThread(module, 0);
    return 0;
}

}  // namespace kemo::backend::platform
