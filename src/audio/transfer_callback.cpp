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
//
// Caches: a buffer switch every 5.33 ms meets the routing block, the record
// heads and their storage cold. Each pass notes where every record's
// storage is touched next; the next pass asks for those lines, for every
// record's head and for both buffers before anything else, so that those
// misses overlap instead of following one another (prefetchNoted).
//
// Kernels: a pair's frames move through the scalar loops of strided_copy.h
// (four frames an iteration). Where no record sits in two slots and each
// record's region breaks, if at all, between frames, the frames that every
// record of the direction can take go through the row kernels of
// row_transpose.h instead, which move a frame's served pairs together (SSE2
// on x86); on output they write the part of each row that the four pairs
// cover whole, zeros for empty slots and unserved channels in it included.
// What is left of each record's share goes through the scalar loops.
// Silence the row kernels do not write (channels behind the fourth pair,
// the rows after the row kernels' frames, and, when they do not run, the
// channels no pair serves) is written with one fill of the buffer first
// (rows::zeroBytes, 16-byte stores), which also covers empty slots and
// short records; only a buffer that the scalar loops alone serve and whose
// every channel belongs to a pair has its empty slots and short records
// zeroed pair by pair. Rows of 16 bytes or fewer the row kernels write
// whole, so no fill goes before them.
#include "audio/transfer_callback.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/atomic.h"
#include "base/constants.h"
#include "base/prefetch.h"
#include "audio/io_info.h"
#include "audio/ring_buffer_access.h"
#include "audio/row_transpose.h"
#include "audio/strided_copy.h"

namespace kemo::audio {
namespace {

using base::kInFrameBytes;
using base::kOutFrameBytes;
constexpr int32_t kMaxPairs = base::kSlotCount;
static_assert(kMaxPairs == rows::kMaxPairs);
// Fewer common frames than this are not worth the row kernels' set-up.
constexpr size_t kMinRowFrames = 4;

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

using Paths = TransferPaths::Direction;

// What a pass notes of the paths it takes, for the tests that hold every
// kernel against the reference. Only passes built Traced count: the
// callback's carry no counting at all.
template <bool Traced>
void count(Paths* paths, uint32_t Paths::*which) {
    if constexpr (Traced) ++(paths->*which);
}

// Bytes a whole buffer of one pair amounts to, capped at what a ring buffer
// can ever grant.
int32_t pairBytes(size_t frames, size_t frameBytes) {
    constexpr size_t kMaxRing = size_t{1} << 30;
    return static_cast<int32_t>(std::min(frames, kMaxRing / frameBytes) * frameBytes);
}

// One record's share of a pass: the ring buffer regions granted to it and
// its own index as it was when they were granted. No default values: the
// passes fill the entries of the slots they serve, and zeroing the whole
// array every pass would cost more than the smallest transfer.
struct Share {
    RingBuffer* ring;  // null: the slot is empty
    ring::Regions regions;
    int32_t index;
    int32_t granted;
};

// Input: up to the room the record has, whole frames only (a partial frame
// would misalign every later one for a host that reads byte counts that are
// not multiples of 8).
void inputShare(RingBuffer& rb, size_t frames, Share& s) {
    s.ring = &rb;
    const int32_t room = ring::writeRegions(rb, pairBytes(frames, kInFrameBytes), s.regions, s.index);
    s.granted = std::max(room - room % static_cast<int32_t>(kInFrameBytes), 0);
    if (s.regions.size1 >= s.granted) {
        s.regions.size1 = s.granted;
        s.regions.size2 = 0;
    } else {
        s.regions.size2 = s.granted - s.regions.size1;
    }
}

// Output: up to the bytes the record holds.
void outputShare(RingBuffer& rb, size_t frames, Share& s) {
    s.ring = &rb;
    s.granted = std::max(ring::readRegions(rb, pairBytes(frames, kOutFrameBytes), s.regions, s.index), 0);
}

// Whole frames the share can take through the row kernels: all of them when
// its regions break between frames, none when a frame straddles the break.
template <size_t FrameBytes>
size_t rowFrames(const Share& s) {
    if (s.regions.size2 > 0 && s.regions.size1 % static_cast<int32_t>(FrameBytes) != 0) return 0;
    return static_cast<size_t>(s.granted) / FrameBytes;
}

// Bit j set for each served slot j that holds a record.
unsigned presentSlots(const Share* shares, int32_t pairs) {
    unsigned present = 0;
    for (int32_t j = 0; j < pairs; ++j) {
        if (shares[j].ring != nullptr) present |= 1u << j;
    }
    return present;
}

// The frames from 0 up to the least any record's share takes, when that
// least is worth the row kernels; otherwise 0. A lone pair with no other
// channel is a contiguous copy, which the scalar loops make in one go.
template <size_t FrameBytes>
size_t commonRowFrames(const Share* shares, int32_t pairs, size_t stride, unsigned present, TransferKernels kernels) {
    if (kernels != TransferKernels::Any || present == 0 || stride == FrameBytes) return 0;
    size_t common = SIZE_MAX;
    for (int32_t j = 0; j < pairs; ++j) {
        if (shares[j].ring != nullptr) common = std::min(common, rowFrames<FrameBytes>(shares[j]));
    }
    return common >= kMinRowFrames ? common : 0;
}

// Where frame `frame` of the share's packed stream lies (the frame is whole
// in one region).
template <size_t FrameBytes>
unsigned char* packedFrame(const Share& s, size_t frame) {
    const size_t first = static_cast<size_t>(s.regions.size1) / FrameBytes;
    return frame < first ? s.regions.data1 + frame * FrameBytes : s.regions.data2 + (frame - first) * FrameBytes;
}

// Calls kernel(firstFrame, frameCount, packed) for the runs of frames in
// [0, frames) within which no share's region breaks; packed[j] is where the
// run starts in share j (null for an empty slot).
template <size_t FrameBytes, class Kernel>
void byRuns(const Share* shares, int32_t pairs, size_t frames, Kernel kernel) {
    size_t cuts[kMaxPairs + 1];
    int n = 0;
    for (int32_t j = 0; j < pairs; ++j) {
        if (shares[j].ring == nullptr) continue;  // an empty slot's share holds nothing else
        const size_t cut = static_cast<size_t>(shares[j].regions.size1) / FrameBytes;
        if (shares[j].regions.size2 > 0 && cut < frames) {
            // Kept in order as they come: at most four.
            int k = n++;
            for (; k > 0 && cuts[k - 1] > cut; --k) cuts[k] = cuts[k - 1];
            cuts[k] = cut;
        }
    }
    cuts[n++] = frames;
    size_t start = 0;
    for (int k = 0; k < n; ++k) {
        if (cuts[k] <= start) continue;
        unsigned char* packed[kMaxPairs];
        for (int32_t j = 0; j < kMaxPairs; ++j) {
            packed[j] = j < pairs && shares[j].ring != nullptr ? packedFrame<FrameBytes>(shares[j], start) : nullptr;
        }
        kernel(start, cuts[k] - start, packed);
        start = cuts[k];
    }
}

// Gathers the share's packed bytes [from, granted) from the pair's frames.
void gatherRest(const Share& s, const unsigned char* pair, size_t stride, size_t from) {
    const auto size1 = static_cast<size_t>(s.regions.size1);
    const auto granted = static_cast<size_t>(s.granted);
    if (from < size1) strided::gather<kInFrameBytes>(s.regions.data1 + from, pair, stride, from, size1 - from);
    const size_t second = std::max(from, size1);
    if (second < granted) {
        strided::gather<kInFrameBytes>(s.regions.data2 + (second - size1), pair, stride, second, granted - second);
    }
}

// Scatters the share's packed bytes [from, granted) into the pair's frames.
void scatterRest(const Share& s, unsigned char* pair, size_t stride, size_t from) {
    const auto size1 = static_cast<size_t>(s.regions.size1);
    const auto granted = static_cast<size_t>(s.granted);
    if (from < size1) strided::scatter<kOutFrameBytes>(pair, stride, from, s.regions.data1 + from, size1 - from);
    const size_t second = std::max(from, size1);
    if (second < granted) {
        strided::scatter<kOutFrameBytes>(pair, stride, second, s.regions.data2 + (second - size1), granted - second);
    }
}

bool holdsDuplicate(Rwbl* const* records, int32_t pairs) {
    for (int32_t a = 0; a < pairs; ++a) {
        for (int32_t b = a + 1; b < pairs; ++b) {
            if (records[a] != nullptr && records[a] == records[b]) return true;
        }
    }
    return false;
}

// A record in two slots: its pairs interleave in its ring buffer, so the
// pass goes frame by frame, one frame of every slot at a time.
void inputFramewise(Rwbl* const* records, int32_t pairs, const unsigned char* input, size_t stride, size_t frames) {
    for (size_t f = 0; f < frames; ++f) {
        for (int32_t j = 0; j < pairs; ++j) {
            if (records[j] == nullptr) continue;
            Share s;
            inputShare(records[j]->ring, 1, s);
            if (s.granted == 0) continue;
            gatherRest(s, input + f * stride + static_cast<size_t>(j) * kInFrameBytes, stride, 0);
            ring::publishWrite(*s.ring, s.index, s.granted);
        }
    }
}

void outputFramewise(Rwbl* const* records, int32_t pairs, unsigned char* output, size_t stride, size_t frames,
                     bool silenced) {
    for (size_t f = 0; f < frames; ++f) {
        for (int32_t j = 0; j < pairs; ++j) {
            unsigned char* pair = output + f * stride + static_cast<size_t>(j) * kOutFrameBytes;
            if (records[j] == nullptr) {
                if (!silenced) strided::zeroFrames(pair, stride, 1);
                continue;
            }
            Share s;
            outputShare(records[j]->ring, 1, s);
            if (s.granted > 0) {
                scatterRest(s, pair, stride, 0);
                ring::publishRead(*s.ring, s.index, s.granted);
            }
            if (!silenced) strided::zeroFrom(pair, stride, 1, static_cast<size_t>(s.granted));
        }
    }
}

template <bool Traced>
void inputPass(Rwbl* const* records, int32_t pairs, const unsigned char* input, size_t stride, size_t frames,
               TransferKernels kernels, Paths* paths) {
    for (int32_t j = 0; j < pairs; ++j) {
        if (records[j] != nullptr) honourFlush(*records[j]);
    }
    if (holdsDuplicate(records, pairs)) {
        inputFramewise(records, pairs, input, stride, frames);
        count<Traced>(paths, &Paths::framewise);
        return;
    }
    Share shares[kMaxPairs];
    for (int32_t j = 0; j < pairs; ++j) {
        shares[j].ring = nullptr;
        if (records[j] != nullptr) inputShare(records[j]->ring, frames, shares[j]);
    }
    const unsigned present = presentSlots(shares, pairs);
    const size_t common = commonRowFrames<kInFrameBytes>(shares, pairs, stride, present, kernels);
    if (common > 0) {
        byRuns<kInFrameBytes>(shares, pairs, common, [&](size_t first, size_t run, unsigned char* const* packed) {
            rows::gatherPairs(input + first * stride, stride, run, present, packed);
            count<Traced>(paths, &Paths::rowRuns);
        });
        count<Traced>(paths, &Paths::rowTranspose);
    }
    for (int32_t j = 0; j < pairs; ++j) {
        const Share& s = shares[j];
        if (s.ring == nullptr || s.granted == 0) continue;
        const size_t done = common * kInFrameBytes;
        if (done < static_cast<size_t>(s.granted)) {
            gatherRest(s, input + static_cast<size_t>(j) * kInFrameBytes, stride, done);
            count<Traced>(paths, &Paths::scalar);
        }
        ring::publishWrite(*s.ring, s.index, s.granted);
    }
}

template <bool Traced>
void outputPass(Rwbl* const* records, int32_t pairs, unsigned char* output, size_t stride, size_t frames,
                TransferKernels kernels, Paths* paths, uint32_t* bulkSilence) {
    // Zeros for everything from row `from` on, in one fill: far cheaper
    // than small fills of the silent channels in every frame, and it leaves
    // no other zeros to write.
    auto silenceFrom = [&](size_t from) {
        rows::zeroBytes(output + from * stride, (frames - from) * stride);
        if constexpr (Traced) ++*bulkSilence;
    };
    // Channels that belong to no served pair (an odd last one, or beyond
    // the fourth pair) carry silence rather than whatever the buffer held.
    const bool unservedChannels = stride > static_cast<size_t>(pairs) * kOutFrameBytes;
    for (int32_t j = 0; j < pairs; ++j) {
        if (records[j] != nullptr) honourFlush(*records[j]);
    }
    if (holdsDuplicate(records, pairs)) {
        if (unservedChannels) silenceFrom(0);
        outputFramewise(records, pairs, output, stride, frames, unservedChannels);
        count<Traced>(paths, &Paths::framewise);
        return;
    }
    Share shares[kMaxPairs];
    for (int32_t j = 0; j < pairs; ++j) {
        shares[j].ring = nullptr;
        if (records[j] != nullptr) outputShare(records[j]->ring, frames, shares[j]);
    }
    const unsigned present = presentSlots(shares, pairs);
    const size_t common = commonRowFrames<kOutFrameBytes>(shares, pairs, stride, present, kernels);
    // The row kernels write the served part of their rows whole, zeros
    // included; the channels behind it, and the rows after theirs, are
    // silenced in bulk before the records' remainders go in.
    bool silenced = false;
    if (common > 0) {
        const bool wholeRows = stride <= rows::kRowBytes;
        if (!wholeRows) silenceFrom(0);
        byRuns<kOutFrameBytes>(shares, pairs, common, [&](size_t first, size_t run, unsigned char* const* packed) {
            rows::writeRows(packed, present, output + first * stride, stride, run);
            count<Traced>(paths, &Paths::rowRuns);
        });
        count<Traced>(paths, &Paths::rowTranspose);
        if (wholeRows && common < frames) silenceFrom(common);
        silenced = true;
    } else if (unservedChannels) {
        silenceFrom(0);
        silenced = true;
    }
    for (int32_t j = 0; j < pairs; ++j) {
        const Share& s = shares[j];
        unsigned char* pair = output + static_cast<size_t>(j) * kOutFrameBytes;
        if (s.ring == nullptr) {
            if (!silenced) strided::zeroFrames(pair, stride, frames);
            continue;
        }
        const size_t done = common * kOutFrameBytes;
        if (done < static_cast<size_t>(s.granted)) {
            scatterRest(s, pair, stride, done);
            count<Traced>(paths, &Paths::scalar);
        }
        if (s.granted > 0) ring::publishRead(*s.ring, s.index, s.granted);
        if (!silenced) strided::zeroFrom(pair, stride, frames, static_cast<size_t>(s.granted));
    }
}

// Asks for the Lines cache lines from address `at` on.
template <uintptr_t Lines>
void prefetchLines(uintptr_t at) {
    for (uintptr_t k = 0; k < Lines; ++k) base::prefetchLine(at + 64 * k);
}

// A pass over caches gone cold would otherwise wait for one miss after
// another: routing block, record head, ring storage. First of all, before
// it even marks itself begun, the pass asks for both buffers, every slot's
// record head and the storage lines the last pass noted, so that all of
// them come in together with the routing block. What it asks for may be
// stale (a slot emptied since, a record freed or flushed): a prefetch never
// faults, and the pass loads its slots again inside the gate. A record
// attached since the last pass has no note, and its storage comes in on
// demand for that one pass. Four lines of each input record's storage and
// of the input buffer, two of each output record's and of the output
// buffer (8-byte frames against 4-byte ones): more measured no faster cold
// and slower hot.
void prefetchNoted(IoInfo& io, const void* input, void* output) {
    if (input != nullptr) prefetchLines<4>(reinterpret_cast<uintptr_t>(input));
    if (output != nullptr) prefetchLines<2>(reinterpret_cast<uintptr_t>(output));
    for (int32_t j = 0; j < kMaxPairs; ++j) {
        if (io.inNext[j] != 0) prefetchLines<4>(io.inNext[j]);
        if (io.outNext[j] != 0) prefetchLines<2>(io.outNext[j]);
    }
    for (int32_t j = 0; j < kMaxPairs; ++j) {
        Rwbl* in = std::atomic_ref<Rwbl*>(io.inStreams[j]).load(std::memory_order_relaxed);
        Rwbl* out = std::atomic_ref<Rwbl*>(io.outStreams[j]).load(std::memory_order_relaxed);
        if (in != nullptr) base::prefetchLine(reinterpret_cast<uintptr_t>(&in->ring));
        if (out != nullptr) base::prefetchLine(reinterpret_cast<uintptr_t>(&out->ring));
    }
}

// Notes, for the next pass, where each served record's storage is touched
// next (while the records are still held).
void noteNext(IoInfo& io, Rwbl* const* inRecords, int32_t inPairs, Rwbl* const* outRecords, int32_t outPairs) {
    for (int32_t j = 0; j < kMaxPairs; ++j) {
        io.inNext[j] = j < inPairs && inRecords[j] != nullptr ? ring::nextAddress<1>(inRecords[j]->ring) : 0;
        io.outNext[j] = j < outPairs && outRecords[j] != nullptr ? ring::nextAddress<0>(outRecords[j]->ring) : 0;
    }
}

// One pass; Traced passes add to *paths, which is then not null.
template <bool Traced>
int pass(const void* input, void* output, unsigned long frameCount, IoInfo& io, TransferKernels kernels,
         TransferPaths* paths) {
    prefetchNoted(io, input, output);
    io.gate.begin();

    const int32_t inChannels = loadCount(io.inChannels);
    const int32_t outChannels = loadCount(io.outChannels);
    const int32_t inPairs = std::min(inChannels / 2, kMaxPairs);
    const int32_t outPairs = std::min(outChannels / 2, kMaxPairs);
    Rwbl* inRecords[kMaxPairs];
    Rwbl* outRecords[kMaxPairs];
    for (int32_t j = 0; j < inPairs; ++j) inRecords[j] = loadSlot(io.inStreams[j]);
    for (int32_t j = 0; j < outPairs; ++j) outRecords[j] = loadSlot(io.outStreams[j]);

    const size_t frames = frameCount;
    if (input != nullptr && frames > 0) {
        inputPass<Traced>(inRecords, inPairs, static_cast<const unsigned char*>(input),
                          static_cast<size_t>(inChannels) * sizeof(int32_t), frames, kernels,
                          Traced ? &paths->input : nullptr);
    }
    if (output != nullptr && frames > 0) {
        outputPass<Traced>(outRecords, outPairs, static_cast<unsigned char*>(output),
                           static_cast<size_t>(outChannels) * sizeof(int16_t), frames, kernels,
                           Traced ? &paths->output : nullptr, Traced ? &paths->bulkSilence : nullptr);
    }
    noteNext(io, inRecords, inPairs, outRecords, outPairs);

    io.gate.leave();
    return paContinue;
}

}  // namespace

int transferPass(const void* input, void* output, unsigned long frameCount, IoInfo& io, TransferKernels kernels,
                 TransferPaths* paths) {
    if (paths != nullptr) return pass<true>(input, output, frameCount, io, kernels, paths);
    return pass<false>(input, output, frameCount, io, kernels, nullptr);
}

int transferCallback(const void* input, void* output, unsigned long frameCount, const PaStreamCallbackTimeInfo*,
                     PaStreamCallbackFlags, void* userData) {
    auto* io = static_cast<IoInfo*>(userData);
    if (io == nullptr) return paContinue;
    return pass<false>(input, output, frameCount, *io, TransferKernels::Any, nullptr);
}

}  // namespace kemo::audio
