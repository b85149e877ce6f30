// The checks an ASIO driver makes on an open request, shared by the drivers
// that emulate channel selectors: device indices, channel counts, the ASIO
// stream information and its selectors.
#pragma once

#include <portaudio.h>

#include <vector>

namespace kemo::backend {

struct SideRequest {
    bool used = false;
    PaDeviceIndex device = paNoDevice;
    int channels = 0;
    PaSampleFormat format = 0;
    // Device channel of each stream channel (0, 1, 2... without selectors).
    std::vector<int> selectors;
};

struct OpenRequest {
    SideRequest input;
    SideRequest output;
};

// Channel count of a device on one side, or -1 for an index that names no device.
using ChannelCountOf = int (*)(PaDeviceIndex device, bool input);

// Checks both sides in PortAudio's order: no side at all or a bad device
// index is paInvalidDevice; a channel count of 0 or below, or above the
// device's, or a selector outside the device's channels is
// paInvalidChannelCount; stream information that is not a version 1 ASIO
// record of our size is paIncompatibleHostApiSpecificStreamInfo.
PaError checkOpenRequest(const PaStreamParameters* input, const PaStreamParameters* output, ChannelCountOf channelCount,
                         OpenRequest& request);

}  // namespace kemo::backend
