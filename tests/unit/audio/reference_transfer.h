// A straightforward frame-by-frame transfer callback: one RingBuffer_Write
// of 8 bytes per input pair and frame where 8 bytes fit, one RingBuffer_Read of 4 bytes per
// output pair and frame, each slot loaded again for every frame. The tests
// compare the production callback with it byte for byte and the benchmark
// times it. It keeps the library's routing rules: frames stepped through by
// the real channel count, at most four pairs per direction, negative counts
// taken as 0, and silence on output channels that belong to no served pair.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>

#include <portaudio.h>

#include "KemoASIO_RingBuffer.h"
#include "audio/io_info.h"

namespace kemo::test {
using namespace kemo::audio;

inline void referenceFlush(Rwbl& record) {
    if (record.flushRequest != 0) {
        record.ring.readIndex = 0;
        record.ring.writeIndex = 0;
        record.flushRequest = 0;
    }
}

inline int referenceTransfer(const void* input, void* output, unsigned long frameCount, IoInfo& io) {
    const int32_t inChannels = std::max(io.inChannels, 0);
    const int32_t outChannels = std::max(io.outChannels, 0);
    const int32_t inPairs = std::min(inChannels / 2, 4);
    const int32_t outPairs = std::min(outChannels / 2, 4);

    if (input != nullptr && frameCount > 0) {
        const auto* frame = static_cast<const unsigned char*>(input);
        for (unsigned long f = 0; f < frameCount; ++f, frame += static_cast<size_t>(inChannels) * 4) {
            for (int32_t j = 0; j < inPairs; ++j) {
                Rwbl* record = io.inStreams[j];
                if (record == nullptr) continue;
                referenceFlush(*record);
                // A frame goes in whole or not at all.
                if (RingBuffer_GetWriteAvailable(&record->ring) >= 8) RingBuffer_Write(&record->ring, frame + j * 8, 8);
            }
        }
    }
    if (output != nullptr && frameCount > 0) {
        auto* frame = static_cast<unsigned char*>(output);
        for (unsigned long f = 0; f < frameCount; ++f, frame += static_cast<size_t>(outChannels) * 2) {
            for (int32_t j = 0; j < outPairs; ++j) {
                unsigned char* pair = frame + j * 4;
                Rwbl* record = io.outStreams[j];
                if (record == nullptr) {
                    std::memset(pair, 0, 4);
                    continue;
                }
                referenceFlush(*record);
                const int32_t n = RingBuffer_Read(&record->ring, pair, 4);
                if (n < 4) std::memset(pair + n, 0, static_cast<size_t>(4 - n));
            }
            for (int32_t c = outPairs * 2; c < outChannels; ++c) std::memset(frame + c * 2, 0, 2);
        }
    }
    return paContinue;
}

}  // namespace kemo::test
