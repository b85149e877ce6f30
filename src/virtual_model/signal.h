// What a virtual device's inputs carry, sample by sample, shared by the
// in-process virtual drivers and the virtual ASIO driver (virtual_asio/),
// so that both give the same samples for the same description.
#pragma once

#include <cstddef>
#include <cstdint>

#include "virtual_model/description.h"

namespace kemo::virtual_model {

// Frames per second of every virtual device; the signals are defined at
// this rate.
inline constexpr double kDeviceRate = 48000.0;

// "counter": device input channel c at frame n carries c * 2^24 + (n mod 2^24).
inline std::int32_t counterSample(int channel, std::uint64_t frame) {
    const auto n = static_cast<std::uint32_t>(frame & 0xFFFFFFu);
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(channel) << 24) | n);
}

// "loopback": a played 16-bit sample as the 32-bit input sample that carries
// it back (what PortAudio's 16-to-32-bit conversion makes of it).
inline std::int32_t loopbackSample(std::int16_t played) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(played)) << 16);
}

// "sine": 997 Hz at -6 dBFS, the same on every channel.
std::int32_t sineSample(std::uint64_t frame);

// Writes `frames` samples of device input `channel` from frame `first` on,
// `stride` samples apart: "counter", "silence" or "sine". "loopback" depends
// on what was played, which each driver keeps; for it nothing is written.
void fillChannel(Signal signal, int channel, std::uint64_t first, std::int32_t* out, std::size_t stride,
                 std::size_t frames);

}  // namespace kemo::virtual_model
