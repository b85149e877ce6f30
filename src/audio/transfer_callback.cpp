// The stream callback: moves every served stereo pair between the device's
// interleaved buffers and the ring buffer of the record in the pair's slot.
//
// Each pair is moved for the whole buffer at once: on input its 8-byte
// frames are gathered from the interleaved buffer straight into the one or
// two free regions of the record's ring buffer; on output the held bytes are
// scattered into the pair's 4-byte frames and the rest is filled with zeros.
// The bytes that reach each record and each output channel are the ones a
// frame-by-frame transfer (one 8-byte write or 4-byte read per pair and frame)
// would move, as long as no record is attached, detached or flushed during
// the pass:
//  - input: the first frames go in up to the room the record had at the
//    start of the pass, whole frames only (a partial frame would misalign
//    every later one for a host that reads byte counts that are not
//    multiples of 8); the rest is dropped;
//  - output: the bytes held at the start of the pass fill the first frames,
//    a partial frame's missing bytes and all later frames are zeros;
//  - a flush request is honoured at the start of the pass over the record,
//    so a pair read in that same pass is silence;
//  - the input pass is complete before the output pass begins;
//  - a record that sits in two slots of one direction is served frame by
//    frame, as its pairs then interleave in its ring buffer.
//
// Routing: slot j carries channels 2j and 2j+1. Frames are stepped through
// by the real channel count, so an odd count never shifts the later pairs;
// an odd last channel belongs to no pair and is passed over on input and
// silenced on output, as are channels beyond the four pairs a routing block
// has room for. A negative count counts as no channels.
//
// Detaching a record while the stream runs: the pass begins on the routing
// block's gate (callback_gate.h) before it loads the slots, each once and
// sequentially consistent, and holds the loaded records until it leaves the
// gate. A host that cleared a slot and then waited on the gate may free the
// record it pointed to.
//
// Nothing here allocates, locks, logs or calls the system.
#include "audio/transfer_callback.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "audio/io_info.h"
#include "audio/ring_buffer_access.h"
#include "base/atomic.h"
#include "base/constants.h"

namespace kemo::audio {
namespace {

using base::kInFrameBytes;
using base::kOutFrameBytes;
constexpr int32_t kMaxPairs = base::kSlotCount;

int32_t loadCount(int32_t& count) {
    const int32_t value = base::loadAcquire(count);
    return value < 0 ? 0 : value;
}

void honourFlush(Rwbl& record) {
    if (base::loadAcquire(record.flushRequest) != 0) {
        ring::resetIndices(record.ring);
        base::storeRelease(record.flushRequest, int32_t{0});
    }
}

// Bytes a whole buffer of one pair amounts to, capped at what a ring buffer
// can ever grant.
int32_t pairBytes(size_t frames, size_t frameBytes) {
    constexpr size_t kMaxRing = size_t{1} << 30;
    return static_cast<int32_t>(std::min(frames, kMaxRing / frameBytes) * frameBytes);
}

// Copies count bytes of the pair's frames, taken as one packed stream that
// starts skip bytes in, from the interleaved buffer (frame 0 of the pair at
// pair, frames stride bytes apart) to dst.
template <size_t FrameBytes>
void gather(unsigned char* dst, const unsigned char* pair, size_t stride, size_t skip, size_t count) {
    const unsigned char* src = pair + (skip / FrameBytes) * stride;
    const size_t within = skip % FrameBytes;
    if (within != 0 && count > 0) {
        const size_t take = std::min(FrameBytes - within, count);
        std::memcpy(dst, src + within, take);
        dst += take;
        count -= take;
        src += stride;
    }
    for (; count >= FrameBytes; count -= FrameBytes, dst += FrameBytes, src += stride) {
        std::memcpy(dst, src, FrameBytes);
    }
    if (count > 0) std::memcpy(dst, src, count);
}

// The mirror of gather: count packed bytes from src into the pair's frames,
// starting skip bytes into the packed stream.
template <size_t FrameBytes>
void scatter(unsigned char* pair, size_t stride, size_t skip, const unsigned char* src, size_t count) {
    unsigned char* dst = pair + (skip / FrameBytes) * stride;
    const size_t within = skip % FrameBytes;
    if (within != 0 && count > 0) {
        const size_t take = std::min(FrameBytes - within, count);
        std::memcpy(dst + within, src, take);
        src += take;
        count -= take;
        dst += stride;
    }
    for (; count >= FrameBytes; count -= FrameBytes, src += FrameBytes, dst += stride) {
        std::memcpy(dst, src, FrameBytes);
    }
    if (count > 0) std::memcpy(dst, src, count);
}

// Zeros the pair's bytes from packed position from to the end of the buffer.
void zeroPairFrom(unsigned char* pair, size_t stride, size_t frames, size_t from) {
    size_t frame = from / kOutFrameBytes;
    const size_t within = from % kOutFrameBytes;
    unsigned char* dst = pair + frame * stride;
    if (within != 0) {
        std::memset(dst + within, 0, kOutFrameBytes - within);
        dst += stride;
        ++frame;
    }
    for (; frame < frames; ++frame, dst += stride) std::memset(dst, 0, kOutFrameBytes);
}

// Input of one pair over frames frames into one record: the first frames up
// to the free room, the rest dropped.
void writePair(RingBuffer& ring, const unsigned char* pair, size_t stride, size_t frames) {
    ring::Regions regions;
    int32_t writeIndex;
    const int32_t room = ring::writeRegions(ring, pairBytes(frames, kInFrameBytes), regions, writeIndex);
    const int32_t granted = room - room % static_cast<int32_t>(kInFrameBytes);
    if (granted <= 0) return;
    if (regions.size1 >= granted) {
        regions.size1 = granted;
        regions.size2 = 0;
    } else {
        regions.size2 = granted - regions.size1;
    }
    gather<kInFrameBytes>(regions.data1, pair, stride, 0, static_cast<size_t>(regions.size1));
    if (regions.size2 > 0) {
        gather<kInFrameBytes>(regions.data2, pair, stride, static_cast<size_t>(regions.size1),
                              static_cast<size_t>(regions.size2));
    }
    ring::publishWrite(ring, writeIndex, granted);
}

// Output of one pair over frames frames from one record: the held bytes
// first, zeros after them.
void readPair(RingBuffer& ring, unsigned char* pair, size_t stride, size_t frames) {
    ring::Regions regions;
    int32_t readIndex;
    const int32_t granted = ring::readRegions(ring, pairBytes(frames, kOutFrameBytes), regions, readIndex);
    if (granted > 0) {
        scatter<kOutFrameBytes>(pair, stride, 0, regions.data1, static_cast<size_t>(regions.size1));
        if (regions.size2 > 0) {
            scatter<kOutFrameBytes>(pair, stride, static_cast<size_t>(regions.size1), regions.data2,
                                    static_cast<size_t>(regions.size2));
        }
        ring::publishRead(ring, readIndex, granted);
    }
    zeroPairFrom(pair, stride, frames, static_cast<size_t>(std::max(granted, 0)));
}

bool holdsDuplicate(Rwbl* const* records, int32_t pairs) {
    for (int32_t a = 0; a < pairs; ++a) {
        for (int32_t b = a + 1; b < pairs; ++b) {
            if (records[a] != nullptr && records[a] == records[b]) return true;
        }
    }
    return false;
}

void inputPass(Rwbl* const* records, int32_t pairs, const unsigned char* input, size_t stride, size_t frames) {
    for (int32_t j = 0; j < pairs; ++j) {
        if (records[j] != nullptr) honourFlush(*records[j]);
    }
    if (!holdsDuplicate(records, pairs)) {
        for (int32_t j = 0; j < pairs; ++j) {
            if (records[j] != nullptr) {
                writePair(records[j]->ring, input + static_cast<size_t>(j) * kInFrameBytes, stride, frames);
            }
        }
        return;
    }
    for (size_t f = 0; f < frames; ++f) {
        for (int32_t j = 0; j < pairs; ++j) {
            if (records[j] != nullptr) {
                writePair(records[j]->ring, input + f * stride + static_cast<size_t>(j) * kInFrameBytes, stride, 1);
            }
        }
    }
}

void outputPass(Rwbl* const* records, int32_t pairs, unsigned char* output, size_t stride, size_t frames) {
    // Channels that belong to no served pair (an odd last one, or beyond
    // the fourth pair) carry silence rather than whatever the buffer held.
    const size_t served = static_cast<size_t>(pairs) * kOutFrameBytes;
    if (stride > served) {
        for (size_t f = 0; f < frames; ++f) std::memset(output + f * stride + served, 0, stride - served);
    }
    for (int32_t j = 0; j < pairs; ++j) {
        if (records[j] != nullptr) honourFlush(*records[j]);
    }
    const bool framewise = holdsDuplicate(records, pairs);
    for (int32_t j = 0; j < pairs; ++j) {
        unsigned char* pair = output + static_cast<size_t>(j) * kOutFrameBytes;
        if (records[j] == nullptr) {
            zeroPairFrom(pair, stride, frames, 0);
        } else if (!framewise) {
            readPair(records[j]->ring, pair, stride, frames);
        }
    }
    if (!framewise) return;
    for (size_t f = 0; f < frames; ++f) {
        for (int32_t j = 0; j < pairs; ++j) {
            if (records[j] != nullptr) {
                readPair(records[j]->ring, output + f * stride + static_cast<size_t>(j) * kOutFrameBytes, stride, 1);
            }
        }
    }
}

}  // namespace

int transferCallback(const void* input, void* output, unsigned long frameCount, const PaStreamCallbackTimeInfo*,
                     PaStreamCallbackFlags, void* userData) {
    auto* io = static_cast<IoInfo*>(userData);
    if (io == nullptr) return paContinue;

    io->gate.begin();

    const int32_t inChannels = loadCount(io->inChannels);
    const int32_t outChannels = loadCount(io->outChannels);
    const int32_t inPairs = std::min(inChannels / 2, kMaxPairs);
    const int32_t outPairs = std::min(outChannels / 2, kMaxPairs);
    Rwbl* inRecords[kMaxPairs];
    Rwbl* outRecords[kMaxPairs];
    for (int32_t j = 0; j < inPairs; ++j) inRecords[j] = loadSlot(io->inStreams[j]);
    for (int32_t j = 0; j < outPairs; ++j) outRecords[j] = loadSlot(io->outStreams[j]);

    const size_t frames = frameCount;
    if (input != nullptr && frames > 0) {
        inputPass(inRecords, inPairs, static_cast<const unsigned char*>(input),
                  static_cast<size_t>(inChannels) * sizeof(int32_t), frames);
    }
    if (output != nullptr && frames > 0) {
        outputPass(outRecords, outPairs, static_cast<unsigned char*>(output),
                   static_cast<size_t>(outChannels) * sizeof(int16_t), frames);
    }

    io->gate.leave();
    return paContinue;
}

}  // namespace kemo::audio
