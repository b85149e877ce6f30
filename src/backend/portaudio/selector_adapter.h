// Emulated ASIO channel selectors for a PortAudio without the ASIO host
// API: the device is opened with enough channels to reach the highest
// selector, and each buffer's selected inputs are gathered into the compact
// buffer the caller's callback expects, and its output scattered onto the
// selected device channels (the other channels stay silent).
#pragma once
#include <cstddef>
#include <vector>

#include <portaudio.h>

#include "backend/open_request.h"

namespace kemo::backend {

class SelectorAdapter {
  public:
    // Host thread, at open. capacity: frames per scratch buffer (larger
    // buffers are passed on in pieces). May throw std::bad_alloc.
    PaError prepare(const OpenRequest& request, unsigned long capacity);

    // Channels the device must be opened with on each side.
    int deviceChannels(bool input) const { return input ? in_.deviceChannels : out_.deviceChannels; }
    // Bytes of one device frame of output.
    std::size_t outputFrameBytes() const { return static_cast<std::size_t>(out_.deviceChannels) * out_.sampleBytes; }

    // Host thread, only while no callback runs: the caller's next answer starts afresh.
    void restart() { result_ = paContinue; }

    // Audio thread: gathers, calls callback, scatters. Copies only. Once the
    // callback has answered anything but paContinue, later buffers are silence.
    int serve(PaStreamCallback* callback, void* userData, const void* input, void* output, unsigned long frames,
              const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags status);

  private:
    struct Side {
        int channels = 0;        // the caller's compact channels
        int deviceChannels = 0;  // channels the device is opened with
        std::size_t sampleBytes = 0;
        std::vector<int> selectors;
        bool direct = false;  // selectors 0, 1, 2... on exactly that many channels: no copy
        std::vector<unsigned char> scratch;
    };
    static PaError prepareSide(const SideRequest& request, unsigned long capacity, Side& side);

    unsigned long capacity_ = 0;
    Side in_;
    Side out_;
    int result_ = paContinue;  // the caller's last answer, audio thread only
};

}  // namespace kemo::backend
