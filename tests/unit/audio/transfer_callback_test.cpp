// The transfer callback on small, hand-checked cases: which channels reach
// which record, what an empty slot or a short record plays, flush requests,
// missing buffers, odd and oversized channel counts, and the pass counter.
#include "audio/transfer_callback.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "audio/io_info.h"
#include "test_record.h"

namespace kemo::test {
using namespace kemo::audio;

namespace {

// Input sample of channel c in frame f, and output sample of pair record k.
int32_t inSample(size_t f, int c) { return static_cast<int32_t>(1000 * f) + c + 1; }

// Sample values encode their origin: frame 1, channel 2 holds 1003, so an expected value names the
// frame and channel it came from. The layout is interleaved, with `channels` samples per frame.
std::vector<int32_t> inputBuffer(size_t frames, int channels) {
    std::vector<int32_t> v(frames * static_cast<size_t>(channels));
    for (size_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c)
            v[f * static_cast<size_t>(channels) + static_cast<size_t>(c)] = inSample(f, c);
    }
    return v;
}

// Drains the record as it reads, so a second call returns nothing new, and index checks have to
// come before it. The division by 4 rounds down, leaving a trailing partial sample in the ring.
std::vector<int32_t> heldSamples(TestRecord& r) {
    std::vector<int32_t> out(static_cast<size_t>(RingBuffer_GetReadAvailable(&r.rwbl.ring)) / 4);
    RingBuffer_Read(&r.rwbl.ring, out.data(), static_cast<int32_t>(out.size() * 4));
    return out;
}

// Samples are 16-bit, so one stereo frame takes 4 bytes. ASSERT_EQ returns from this helper alone:
// after a failed write the calling test is marked failed but runs on.
void writeOutputFrames(TestRecord& r, const std::vector<int16_t>& samples) {
    ASSERT_EQ(RingBuffer_Write(&r.rwbl.ring, samples.data(), static_cast<int32_t>(samples.size() * 2)),
              static_cast<int32_t>(samples.size() * 2));
}

// Stands in for the audio back end: no time info, no status flags, and the routing block as user
// data.
int run(IoInfo& io, const void* in, void* out, unsigned long frames) {
    return transferCallback(in, out, frames, nullptr, 0, &io);
}

TEST(TransferCallback, InputSlotOneOfFourChannelsReceivesChannelsThreeAndFour) {
    TestRecord rec(256);
    IoInfo io{};
    io.inChannels = 4;
    // Slot j serves zero-based channels 2j and 2j+1, so slot 1 takes channels 2 and 3 of each
    // frame.
    io.inStreams[1] = &rec.rwbl;
    const auto in = inputBuffer(3, 4);
    EXPECT_EQ(run(io, in.data(), nullptr, 3), paContinue);
    EXPECT_EQ(heldSamples(rec), (std::vector<int32_t>{inSample(0, 2), inSample(0, 3), inSample(1, 2), inSample(1, 3),
                                                      inSample(2, 2), inSample(2, 3)}));
}

TEST(TransferCallback, OutputSlotOneOfFourChannelsSilencesChannelsOneAndTwo) {
    TestRecord rec(256, KEMO_DIRECTION_OUTPUT);
    writeOutputFrames(rec, {11, 12, 21, 22, 31, 32});
    IoInfo io{};
    io.outChannels = 4;
    io.outStreams[1] = &rec.rwbl;
    // Prefilled with -1 so that a zero afterwards proves silence was written, not merely left
    // there.
    std::vector<int16_t> out(12, -1);
    EXPECT_EQ(run(io, nullptr, out.data(), 3), paContinue);
    EXPECT_EQ(out, (std::vector<int16_t>{0, 0, 11, 12, 0, 0, 21, 22, 0, 0, 31, 32}));
}

TEST(TransferCallback, ShortOutputRecordCompletesItsFrameWithZerosThenPlaysSilence) {
    TestRecord rec(16, KEMO_DIRECTION_OUTPUT);
    rec.place(30, 0);  // the write position wraps: the 2 held bytes sit at storage 12, 13
    // Indices run over twice the size, here 0 to 31. Read 28 against write 30 leaves 2 bytes, and
    // 28 modulo 16 is storage offset 12. That is half of a 4-byte stereo frame.
    rec.rwbl.ring.readIndex = 28;
    rec.storage[12] = 0x34;
    rec.storage[13] = 0x12;
    IoInfo io{};
    io.outChannels = 2;
    io.outStreams[0] = &rec.rwbl;
    std::vector<int16_t> out(6, -1);
    run(io, nullptr, out.data(), 3);
    EXPECT_EQ(out, (std::vector<int16_t>{0x1234, 0, 0, 0, 0, 0}));
    // The read index moves by the 2 bytes that were held, not by the 12 bytes played. Going past
    // the write index would make the ring report data it does not hold.
    EXPECT_EQ(rec.rwbl.ring.readIndex, 30);
}

TEST(TransferCallback, InputBeyondTheRoomIsDroppedInWholeFrames) {
    TestRecord rec(32);
    rec.place(4, 20);  // 12 of 32 bytes free: room for one frame and a half
    IoInfo io{};
    io.inChannels = 2;
    io.inStreams[0] = &rec.rwbl;
    const auto in = inputBuffer(4, 2);
    run(io, in.data(), nullptr, 4);
    // A stereo input frame is 8 bytes, so one of the four fits into the 12 free bytes and 4 stay
    // unused. The write index goes from 4 to 12.
    EXPECT_EQ(RingBuffer_GetWriteAvailable(&rec.rwbl.ring), 4);
    EXPECT_EQ(rec.rwbl.ring.writeIndex, 12);
    int32_t stored[2];
    std::memcpy(stored, rec.storage.data() + 4, sizeof stored);
    EXPECT_EQ(stored[0], inSample(0, 0));
    EXPECT_EQ(stored[1], inSample(0, 1));
}

// A host that reads odd byte counts from a nearly full record still gets a
// stream of whole frames: every 8 bytes it reads are one frame's pair.
TEST(TransferCallback, OverrunsNeverTearFramesForAHostReadingOddCounts) {
    // Each pass offers 40 bytes and the host takes 13, so the ring soon fills and the free space
    // is seldom a multiple of 8.
    TestRecord rec(64);
    IoInfo io{};
    io.inChannels = 2;
    io.inStreams[0] = &rec.rwbl;
    const auto in = inputBuffer(5, 2);
    std::vector<unsigned char> read;
    for (int pass = 0; pass < 40; ++pass) {
        run(io, in.data(), nullptr, 5);
        unsigned char chunk[13];
        // The read is an argument, so it has filled chunk before insert copies from it.
        read.insert(read.end(), chunk, chunk + RingBuffer_Read(&rec.rwbl.ring, chunk, 13));
    }
    // Guards against a loop that checks too little: 40 reads of 13 bytes give at most 520.
    ASSERT_GT(read.size(), 400u);
    for (size_t at = 0; at + 8 <= read.size(); at += 8) {
        int32_t pair[2];
        std::memcpy(pair, read.data() + at, 8);
        // Channel 1 is channel 0 plus one within a frame. A stream shifted by one sample would
        // pair 2 with 1001, or with 1 of a later pass. Whole frames dropped between pairs are
        // allowed.
        ASSERT_EQ(pair[1], pair[0] + 1) << "torn frame at byte " << at;
    }
}

TEST(TransferCallback, FlushRequestEmptiesTheRecordBeforeTheSameFrame) {
    TestRecord out(64, KEMO_DIRECTION_OUTPUT);
    // Leaves the write index at 8. The zero expected below therefore shows both indices reset, not
    // a read index that caught up with the write index.
    writeOutputFrames(out, {1, 2, 3, 4});
    out.rwbl.flushRequest = 1;
    TestRecord in(64);
    in.place(40, 24);
    in.rwbl.flushRequest = 1;
    IoInfo io{};
    io.inChannels = 2;
    io.outChannels = 2;
    io.inStreams[0] = &in.rwbl;
    io.outStreams[0] = &out.rwbl;
    const auto input = inputBuffer(2, 2);
    std::vector<int16_t> output(4, -1);
    run(io, input.data(), output.data(), 2);

    EXPECT_EQ(output, (std::vector<int16_t>{0, 0, 0, 0}));
    EXPECT_EQ(out.rwbl.flushRequest, 0);
    EXPECT_EQ(out.rwbl.ring.readIndex, 0);
    EXPECT_EQ(out.rwbl.ring.writeIndex, 0);
    EXPECT_EQ(in.rwbl.flushRequest, 0);
    // Checked before heldSamples, which moves the read index. The four samples it then returns
    // show that the 24 old bytes are gone and that this pass's input was stored after the flush.
    EXPECT_EQ(in.rwbl.ring.readIndex, 0);
    EXPECT_EQ(heldSamples(in), (std::vector<int32_t>{inSample(0, 0), inSample(0, 1), inSample(1, 0), inSample(1, 1)}));
}

// Buffers that the call must leave alone, and records it must not move.
struct NothingMovesCase {
    const char* name;
    int32_t inChannels;
    int32_t outChannels;
    // False passes a null pointer for that direction.
    bool input;
    bool output;
    unsigned long frames;
    // Expected outcome, kept per direction because one side must still work when the other has no
    // buffer.
    bool inputRecordMoves;
    bool outputRecordMoves;
};

TEST(TransferCallback, MovesOnlyTheDirectionsThatHaveBuffersAndFrames) {
    const NothingMovesCase cases[] = {
        {"no input buffer", 2, 2, false, true, 4, false, true},
        {"no output buffer", 2, 2, true, false, 4, true, false},
        {"no buffers", 2, 2, false, false, 4, false, false},
        {"zero frames", 2, 2, true, true, 0, false, false},
        {"negative counts", -2, -4, true, true, 4, false, false},
        {"no channels", 0, 0, true, true, 4, false, false},
    };
    for (const NothingMovesCase& c : cases) {
        SCOPED_TRACE(c.name);
        TestRecord in(64);
        TestRecord out(64, KEMO_DIRECTION_OUTPUT);
        // Exactly four stereo frames, 16 bytes, so a direction that runs empties the record and
        // plays no silence.
        writeOutputFrames(out, {1, 2, 3, 4, 5, 6, 7, 8});
        IoInfo io{};
        io.inChannels = c.inChannels;
        io.outChannels = c.outChannels;
        io.inStreams[0] = &in.rwbl;
        io.outStreams[0] = &out.rwbl;
        const auto input = inputBuffer(4, 2);
        std::vector<int16_t> output(8, -1);
        EXPECT_EQ(run(io, c.input ? input.data() : nullptr, c.output ? output.data() : nullptr, c.frames), paContinue);
        // Four frames of two 32-bit samples make 32 bytes; the 16-bit output side below moves 16.
        EXPECT_EQ(in.rwbl.ring.writeIndex, c.inputRecordMoves ? 32 : 0);
        EXPECT_EQ(out.rwbl.ring.readIndex, c.outputRecordMoves ? 16 : 0);
        EXPECT_EQ(output,
                  c.outputRecordMoves ? (std::vector<int16_t>{1, 2, 3, 4, 5, 6, 7, 8}) : std::vector<int16_t>(8, -1));
        // The pass is counted even when nothing moves.
        EXPECT_EQ(io.gate.passCount(), 2u);
    }
}

TEST(TransferCallback, OddChannelCountKeepsLaterPairsInPlaceAndSilencesTheLastChannel) {
    TestRecord in(256);
    TestRecord out(256, KEMO_DIRECTION_OUTPUT);
    writeOutputFrames(out, {21, 22, 31, 32});
    IoInfo io{};
    io.inChannels = 5;   // pairs 0 and 1; channel 4 belongs to none
    io.outChannels = 3;  // pair 0; channel 2 belongs to none
    io.inStreams[1] = &in.rwbl;
    // Shares the record with slot 1, so a visit to this slot would add extra samples to the
    // expected list.
    io.inStreams[2] = &in.rwbl;  // beyond the served pairs: never visited
    io.outStreams[0] = &out.rwbl;
    const auto input = inputBuffer(2, 5);
    std::vector<int16_t> output(6, -1);
    run(io, input.data(), output.data(), 2);
    EXPECT_EQ(heldSamples(in), (std::vector<int32_t>{inSample(0, 2), inSample(0, 3), inSample(1, 2), inSample(1, 3)}));
    // The frame stride stays three samples although one pair is served, so the second frame starts
    // at index 3.
    EXPECT_EQ(output, (std::vector<int16_t>{21, 22, 0, 31, 32, 0}));
}

// Three-channel output rows are built eight at a time from whole vectors:
// every sample must land in its own row, for runs of whole groups and
// runs with a remainder, and where the record's region breaks so that the
// second run starts at a frame that no group boundary falls on.
TEST(TransferCallback, ThreeChannelOutputRowsHoldThePairAndSilenceInEveryRun) {
    struct Case {
        unsigned long frames;
        int32_t framesBeforeBreak;  // 0: the region does not break
    };
    for (const Case c : {Case{8, 0}, Case{19, 0}, Case{256, 0}, Case{19, 5}, Case{256, 13}}) {
        SCOPED_TRACE(::testing::Message() << c.frames << " frames, break after " << c.framesBeforeBreak);
        TestRecord rec(1024, KEMO_DIRECTION_OUTPUT);
        const int32_t start = c.framesBeforeBreak > 0 ? 1024 - 4 * c.framesBeforeBreak : 0;
        rec.place(start, 0);
        std::vector<int16_t> samples;
        for (unsigned long f = 0; f < c.frames; ++f) {
            samples.push_back(static_cast<int16_t>(100 * f + 1));
            samples.push_back(static_cast<int16_t>(100 * f + 2));
        }
        writeOutputFrames(rec, samples);
        IoInfo io{};
        io.outChannels = 3;
        io.outStreams[0] = &rec.rwbl;
        std::vector<int16_t> output(3 * c.frames, -1);
        run(io, nullptr, output.data(), c.frames);
        std::vector<int16_t> expected;
        for (unsigned long f = 0; f < c.frames; ++f)
            expected.insert(expected.end(), {samples[2 * f], samples[2 * f + 1], 0});
        EXPECT_EQ(output, expected);
    }
}

// Slot 3 is the last of the four, covering channels 6 and 7. With ten output channels its samples
// land at indices 6, 7, 16 and 17; channels 8 and 9 have no slot and must still be zeroed.
TEST(TransferCallback, CountsAboveEightServeFourPairsAndSilenceTheRest) {
    TestRecord in(256);
    TestRecord out(256, KEMO_DIRECTION_OUTPUT);
    writeOutputFrames(out, {41, 42, 51, 52});
    IoInfo io{};
    io.inChannels = 12;
    io.outChannels = 10;
    io.inStreams[3] = &in.rwbl;
    io.outStreams[3] = &out.rwbl;
    const auto input = inputBuffer(2, 12);
    std::vector<int16_t> output(20, -1);
    run(io, input.data(), output.data(), 2);
    EXPECT_EQ(heldSamples(in), (std::vector<int32_t>{inSample(0, 6), inSample(0, 7), inSample(1, 6), inSample(1, 7)}));
    EXPECT_EQ(output, (std::vector<int16_t>{0, 0, 0, 0, 0, 0, 41, 42, 0, 0, 0, 0, 0, 0, 0, 0, 51, 52, 0, 0}));
}

TEST(TransferCallback, PassCounterAdvancesByTwoPerCallAndToleratesNoRoutingBlock) {
    IoInfo io{};
    // Starts at 0xFFFFFFFD: the first call gives 0xFFFFFFFF, and the second passes zero and gives
    // 1.
    io.gate = base::CallbackGate(0xFFFFFFFFu - 2);  // wraps, keeping its parity
    run(io, nullptr, nullptr, 256);
    EXPECT_EQ(io.gate.passCount(), 0xFFFFFFFFu);
    run(io, nullptr, nullptr, 256);
    EXPECT_EQ(io.gate.passCount(), 1u);
    // Null user data leaves no gate to count on and no slots to serve, yet the stream is told to
    // continue.
    EXPECT_EQ(transferCallback(nullptr, nullptr, 256, nullptr, 0, nullptr), paContinue);
}

}  // namespace
}  // namespace kemo::test
