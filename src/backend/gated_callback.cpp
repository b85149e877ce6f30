/*
 * Passes each buffer through the stream's gate: when open, dropouts are counted and the caller's
 * callback answers; when shut, the output is zeroed and the stream told to continue.
 */
#include "backend/gated_callback.h"

#include <cstring>

namespace kemo::backend {

int GatedCallback::call(const void* input, void* output, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                        PaStreamCallbackFlags status, void* self) {
    GatedCallback& c = *static_cast<GatedCallback*>(self);
    int result = paContinue;
    if (c.gate_.enter()) {
        c.dropouts_.count(frames, time, status, input != nullptr);
        result = c.callback_(input, output, frames, time, status, c.userData_);
    } else if (output != nullptr) {
        // Stopping: silence, and the caller's callback is not called.
        std::memset(output, 0, frames * c.outputFrameBytes_);
    }
    // Pairs with enter() even when that refused, so it stays outside the branch.
    c.gate_.leave();
    return result;
}

}  // namespace kemo::backend
