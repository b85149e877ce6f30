/*
 * Generates the 32-bit input samples of the virtual devices, one channel per fillChannel call.
 * Each sample follows from the signal, channel and frame number alone, with no state between
 * calls, so a buffer continues the previous one exactly when its first frame is the previous first
 * plus frames.
 */
#include "virtual_model/signal.h"

#include <cmath>

namespace kemo::virtual_model {

namespace {
constexpr double kSineFrequency = 997.0;
constexpr double kSineAmplitude = 0.5 * 2147483647.0;  // -6 dBFS of a 32-bit sample
constexpr double kTwoPi = 6.283185307179586476925286766559;
}  // namespace

std::int32_t sineSample(std::uint64_t frame) {
    // 997 and 48000 share no factor: the tone repeats every 48000 frames exactly.
    const auto phase = static_cast<double>(frame % 48000u) * (kSineFrequency / kDeviceRate);
    return static_cast<std::int32_t>(std::lround(kSineAmplitude * std::sin(kTwoPi * phase)));
}

void fillChannel(Signal signal, int channel, std::uint64_t first, std::int32_t* out, std::size_t stride,
                 std::size_t frames) {
    switch (signal) {
    case Signal::Counter:
        // With stride 2 this writes out[0], out[2], out[4] and leaves the interleaved neighbours
        // alone.
        for (std::size_t f = 0; f < frames; ++f) out[f * stride] = counterSample(channel, first + f);
        break;
    case Signal::Silence:
        for (std::size_t f = 0; f < frames; ++f) out[f * stride] = 0;
        break;
    case Signal::Sine:
        for (std::size_t f = 0; f < frames; ++f) out[f * stride] = sineSample(first + f);
        break;
    case Signal::Loopback: break;
    }
}

}  // namespace kemo::virtual_model
