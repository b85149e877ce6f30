// How a device of the description file behaves as an ASIO driver: the
// "asio" object of its entry (share/virtual-drivers/README.md), which the
// library's in-process virtual drivers ignore. Every field has a default, so
// a device without the object is the strict 32-bit, 256-frame, 48000 Hz
// driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sample_format.h"

namespace kemo::virtual_asio {

struct AsioBehaviour {
    // Every call but getSamplePosition and outputReady (which may also come
    // from inside a buffer switch) must come on the thread that created the
    // instance.
    bool threadAffine = true;
    SampleFormat sampleType = SampleFormat::Int32LSB;
    long minimumFrames = 256;
    long maximumFrames = 256;
    long preferredFrames = 256;
    // 0: the preferred size only; -1: powers of two; n > 0: steps of n
    // frames from the minimum.
    long granularity = 0;
    std::vector<double> sampleRates{48000.0};
    // bufferSwitchTimeInfo when the host supports it; false: bufferSwitch.
    bool timeInfo = true;
    // Whether outputReady answers ASE_OK.
    bool outputReady = false;
    // After this many frames the driver asks the host once for a reset
    // (kAsioResetRequest); 0: never.
    std::uint64_t resetRequestAfterFrames = 0;
    // How long a host's stop is held after the clock has stopped, in
    // milliseconds, as a driver whose hardware is slow to stop; 0: not at all.
    long stopHoldMs = 0;

    // Whether createBuffers takes buffers of `frames`.
    bool takesBufferSize(long frames) const;
};

// The behaviour of every device in a description's text, in file order. On
// failure returns false and says which field is wrong and why
// ("devices[1].asio.sampleType: unknown sample type ...").
bool parseAsioBehaviours(const std::string& text, std::vector<AsioBehaviour>& out, std::string& problem);

}  // namespace kemo::virtual_asio
