// An open request as the dispatcher has checked it and hands it to a
// driver: both sides with the device channel behind each stream channel,
// and the stream's rate, buffer size and flags as the caller gave them.
#pragma once

#include <vector>

#include <portaudio.h>

namespace kemo::backend {

struct SideRequest {
    // The caller's parameters for this side; null: the stream has no such side.
    const PaStreamParameters* parameters = nullptr;
    PaDeviceIndex device = paNoDevice;
    int channels = 0;
    PaSampleFormat format = 0;
    // Device channel of each stream channel (0, 1, 2... without selectors).
    std::vector<int> selectors;

    bool used() const { return parameters != nullptr; }
};

struct OpenRequest {
    SideRequest input;
    SideRequest output;
    double sampleRate = 0;
    unsigned long framesPerBuffer = 0;
    PaStreamFlags flags = 0;
};

// Channel count of a device on one side, or -1 for an index that names no device.
using ChannelCountOf = int (*)(PaDeviceIndex device, bool input);

// The checks an ASIO driver makes on an open request, the same for every
// driver: device indices, channel counts, the ASIO stream information and
// its selectors. Checks both sides in PortAudio's order: no side at all or a
// bad device index is paInvalidDevice; a channel count of 0 or below, or
// above the device's, or a selector outside the device's channels is
// paInvalidChannelCount; stream information that is not a version 1 ASIO
// record of our size is paIncompatibleHostApiSpecificStreamInfo. Fills
// `request`'s sides. May throw std::bad_alloc.
PaError checkOpenRequest(const PaStreamParameters* input, const PaStreamParameters* output, ChannelCountOf channelCount,
                         OpenRequest& request);

}  // namespace kemo::backend
