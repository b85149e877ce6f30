#include <windows.h>
#include <new>
#include <objbase.h>

#include "backend/platform/apartment.h"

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

void Apartment::waitForWake() {
    for (;;) {
        // MWMO_INPUTAVAILABLE: messages already in the queue end the wait
        // too, not only those that arrive during it.
        const DWORD woken = MsgWaitForMultipleObjectsEx(1, &wakeup_->event, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken != WAIT_OBJECT_0 + 1) return;  // the event, or a failure: the caller looks for work
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
}

}  // namespace kemo::backend::platform
