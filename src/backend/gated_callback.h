// The caller's stream callback behind the stream's gate. Every driver calls
// the caller through one of these, so "once abort or close has returned,
// the callback is never called again for that stream" holds alike for
// every driver, whatever its own threads do: the dispatcher shuts the gate
// before it asks the driver to stop or close the stream, and opens it
// before it starts a stopped stream.
#pragma once

#include <portaudio.h>

#include <cstddef>

#include "base/callback_gate.h"

namespace kemo::backend {

class GatedCallback {
  public:
    // outputFrameBytes: bytes of one frame of the caller's output buffer
    // (0 without output), for the silence played while the gate is shut.
    GatedCallback(PaStreamCallback* callback, void* userData, std::size_t outputFrameBytes)
        : callback_(callback), userData_(userData), outputFrameBytes_(outputFrameBytes) {}
    GatedCallback(const GatedCallback&) = delete;
    GatedCallback& operator=(const GatedCallback&) = delete;

    // Audio thread: the stream callback a driver calls, with `self` the
    // GatedCallback. While the gate is open, the caller's callback and its
    // answer; while it is shut, silence and paContinue.
    static int call(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                    PaStreamCallbackFlags status, void* self);

    base::CallbackGate& gate() { return gate_; }

  private:
    PaStreamCallback* const callback_;
    void* const userData_;
    const std::size_t outputFrameBytes_;
    base::CallbackGate gate_;
};

}  // namespace kemo::backend
