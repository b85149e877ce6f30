// The stream callback of every device stream: moves stereo pairs between the
// device's interleaved buffers and the records attached to the routing block.
#pragma once
#include <cstdint>

#include <portaudio.h>

namespace kemo::audio {

struct IoInfo;

// userData is the device's IoInfo. Always returns paContinue. Never
// allocates, locks, logs or makes a system call.
int transferCallback(const void* input, void* output, unsigned long frameCount,
                     const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags, void* userData);

// Which kernels a pass may use. The callback uses every kernel where it
// fits; ScalarOnly keeps to the pair-by-pair loops, so that each can be
// held against the same states.
enum class TransferKernels { Any, ScalarOnly };

// How the passes of one or more calls moved their bytes.
struct TransferPaths {
    struct Direction {
        uint32_t rowTranspose = 0;  // passes whose served pairs went through the row kernels
        uint32_t rowRuns = 0;       // row kernel calls: more than passes where a region broke between frames
        uint32_t scalar = 0;        // pair transfers (or their remainders) through the scalar loops
        uint32_t framewise = 0;     // passes served frame by frame (a record in two slots)
    };
    Direction input;
    Direction output;
    uint32_t bulkSilence = 0;  // output passes that silenced the whole buffer with one fill first
};

// The callback's pass with a choice of kernels, adding to *paths (when not
// null) what it did; transferCallback is transferPass(..., Any, nullptr).
int transferPass(const void* input, void* output, unsigned long frameCount, IoInfo& io, TransferKernels kernels,
                 TransferPaths* paths);

}  // namespace kemo::audio
