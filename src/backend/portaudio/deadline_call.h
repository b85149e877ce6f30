// A back-end call that may block for as long as the host API likes (with a
// dead JACK server, PortAudio's stop waits ten minutes), run on a thread of
// its own so that the caller can stop waiting at a deadline. A call that
// misses it goes on on its thread; its owner keeps it, and everything the
// call may still use, until finished() says it has returned.
#pragma once
#include <memory>

#include <portaudio.h>

#include "backend/platform/thread.h"

namespace kemo::backend {

// How long abort, close and terminate wait for PortAudio.
inline constexpr double kStopDeadlineSeconds = 2.0;

class DeadlineCall {
  public:
    // Starts fn(stream). When no thread can be made, runs it here and now.
    DeadlineCall(PaError (*fn)(PaStream*), PaStream* stream);
    ~DeadlineCall();  // only once finished()
    DeadlineCall(const DeadlineCall&) = delete;
    DeadlineCall& operator=(const DeadlineCall&) = delete;

    // Waits until the call has returned or platform::monotonicSeconds()
    // reaches deadline; true when it has returned.
    bool finishBy(double deadline);
    // True once the call has returned (does not wait).
    bool finished();
    // The call's result; meaningful once finished.
    PaError result() const { return result_; }

  private:
    static void run(void* self);

    PaError (*fn_)(PaStream*);
    PaStream* stream_;
    PaError result_ = paNoError;
    int done_ = 0;  // set by the call's thread after result_
    platform::Thread thread_;
};

// Runs fn(stream) with the deadline; on time, its result. Otherwise
// paTimedOut, and `stuck` holds the call still running.
PaError callBy(double deadline, PaError (*fn)(PaStream*), PaStream* stream, std::unique_ptr<DeadlineCall>& stuck);

}  // namespace kemo::backend
