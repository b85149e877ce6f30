#include <windows.h>
#include <new>
#include <objbase.h>

#include "backend/platform/apartment.h"
#include "backend/platform/monotonic_clock.h"

namespace kemo::backend::platform {

struct Apartment::Wakeup {
    HANDLE event;  // auto-reset: one wake ends one wait
};

Apartment::Apartment() : wakeup_(new Wakeup{CreateEventW(nullptr, FALSE, FALSE, nullptr)}) {
    if (wakeup_->event == nullptr) {
        delete wakeup_;
        throw std::bad_alloc();
    }
}

Apartment::~Apartment() {
    CloseHandle(wakeup_->event);
    delete wakeup_;
}

void Apartment::enter() {
    // S_OK on a new thread. Should it fail, PortAudio initialises COM on
    // this thread itself, as it would on any caller's thread.
    entered_ = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    // The thread's message queue exists from here on, so that messages
    // posted to it before its first wait are not lost.
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
}

void Apartment::leave() {
    if (entered_) CoUninitialize();
    entered_ = false;
}

void Apartment::wake() { SetEvent(wakeup_->event); }

void Apartment::waitForWake() { waitForWake(-1); }

void Apartment::waitForWake(double seconds) {
    const double until = monotonicSeconds() + seconds;
    for (;;) {
        DWORD wait = INFINITE;
        if (seconds >= 0) {
            const double left = until - monotonicSeconds();
            wait = left > 0 ? static_cast<DWORD>(left * 1000.0) + 1 : 0;
        }
        // MWMO_INPUTAVAILABLE: messages already in the queue end the wait
        // too, not only those that arrive during it.
        const DWORD woken = MsgWaitForMultipleObjectsEx(1, &wakeup_->event, wait, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        // The event, the time, or a failure: the caller looks for work.
        if (woken != WAIT_OBJECT_0 + 1) return;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

}  // namespace kemo::backend::platform
