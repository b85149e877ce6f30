// What every stream of the library carries: the rate, the buffer size and
// the size of a frame of a pair in each direction. Files, the device plan
// and the engine all count in these.
#pragma once

#include <cstdint>

namespace kemoasio_tool {

inline constexpr int kSampleRate = 48000;
inline constexpr int kFramesPerBuffer = 256;
inline constexpr int32_t kInputFrameBytes = 8;   // two int32 samples
inline constexpr int32_t kOutputFrameBytes = 4;  // two int16 samples

}  // namespace kemoasio_tool
