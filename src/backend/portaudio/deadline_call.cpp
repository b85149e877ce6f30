/*
 * Runs one PortAudio call on its own thread and lets the caller poll for its end. The thread
 * stores the result, then sets done_; finished reads done_ and joins, and callBy gives a late call
 * to its caller through stuck.
 */
#include "backend/portaudio/deadline_call.h"

#include <new>

#include "base/atomic.h"
#include "backend/platform/monotonic_clock.h"

namespace kemo::backend {

DeadlineCall::DeadlineCall(PaError (*fn)(PaStream*), PaStream* stream) : fn_(fn), stream_(stream) {
    if (!thread_.start(run, this)) run(this);
}

DeadlineCall::~DeadlineCall() { thread_.join(); }

void DeadlineCall::run(void* self) {
    auto& call = *static_cast<DeadlineCall*>(self);
    call.result_ = call.fn_(call.stream_);
    // Release pairs with the acquire in finished, so whoever sees 1 also sees result_.
    base::storeRelease(call.done_, 1);
}

bool DeadlineCall::finished() {
    if (base::loadAcquire(done_) == 0) return false;
    thread_.join();
    return true;
}

bool DeadlineCall::finishBy(double deadline) {
    // Polled: the platform layer has no timed wait, and a millisecond
    // costs nothing next to what a stopping stream takes.
    while (!finished()) {
        const double now = platform::monotonicSeconds();
        if (now >= deadline) return false;
        platform::sleepUntil(now + 0.001 < deadline ? now + 0.001 : deadline);
    }
    return true;
}

PaError callBy(double deadline, PaError (*fn)(PaStream*), PaStream* stream, std::unique_ptr<DeadlineCall>& stuck) {
    std::unique_ptr<DeadlineCall> call(new (std::nothrow) DeadlineCall(fn, stream));
    // Without memory for the record the call runs here, with no deadline.
    if (call == nullptr) return fn(stream);
    if (call->finishBy(deadline)) return call->result();
    stuck = std::move(call);
    return paTimedOut;
}

}  // namespace kemo::backend
