// The numbers every layer shares: the one stream format of every device,
// the routing slots, the selector positions and the table sizes.
#pragma once
#include <cstddef>
#include <cstdint>

#include <portaudio.h>

#include "KemoASIO.h"

namespace kemo::base {

// Records per direction and device: slot j carries stream channels 2j and 2j+1.
inline constexpr int kSlotCount = KEMO_PAIR_SLOTS;
// Channel selectors a device entry keeps per direction.
inline constexpr int kSelectorCount = 8;
// Entries in each device table and in the device list.
inline constexpr int kTableSize = 32;

inline constexpr double kSampleRate = KEMO_SAMPLE_RATE;
inline constexpr unsigned long kFramesPerBuffer = KEMO_FRAMES_PER_BUFFER;
inline constexpr PaSampleFormat kInputFormat = paInt32;
inline constexpr PaSampleFormat kOutputFormat = paInt16;
// Bytes of one stereo pair in one frame, as records hold them.
inline constexpr std::size_t kInFrameBytes = KEMO_INPUT_FRAME_BYTES;
inline constexpr std::size_t kOutFrameBytes = KEMO_OUTPUT_FRAME_BYTES;

static_assert(kInFrameBytes == 2 * sizeof(int32_t) && kOutFrameBytes == 2 * sizeof(int16_t));

}  // namespace kemo::base
