// The caller's stream callback behind the stream's gate. Every driver calls
// the caller through one of these, so "once abort or close has returned,
// the callback is never called again for that stream" holds alike for
// every driver, whatever its own threads do: the dispatcher shuts the gate
// before it asks the driver to stop or close the stream, and opens it
// before it starts a stopped stream.
#pragma once

#include <cstddef>

#include <portaudio.h>

#include "base/callback_gate.h"
#include "backend/dropout_counter.h"

namespace kemo::backend {

class GatedCallback {
  public:
    GatedCallback(PaStreamCallback* callback, void* userData) : callback_(callback), userData_(userData) {}
    GatedCallback(const GatedCallback&) = delete;
    GatedCallback& operator=(const GatedCallback&) = delete;

    // Audio thread: the stream callback a driver calls, with `self` the
    // GatedCallback. While the gate is open, the caller's callback and its
    // answer; while it is shut, silence and paContinue.
    static int call(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                    PaStreamCallbackFlags status, void* self);

    // Driver, at open: bytes of one frame of the output buffer it hands to
    // call(), for the silence played while the gate is shut (0, the
    // default: no output, or a driver that silences it itself).
    void setOutputFrameBytes(std::size_t bytes) { outputFrameBytes_ = bytes; }

    base::CallbackGate& gate() { return gate_; }
    // The gaps in the buffers that passed the open gate.
    DropoutCounter& dropouts() { return dropouts_; }

  private:
    PaStreamCallback* const callback_;
    void* const userData_;
    std::size_t outputFrameBytes_ = 0;
    base::CallbackGate gate_;
    DropoutCounter dropouts_;
};

}  // namespace kemo::backend
