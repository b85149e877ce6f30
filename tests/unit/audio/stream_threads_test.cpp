// Both ends of the ring buffers on their own threads, as a host and the
// audio thread use them: sequence-numbered frames must arrive complete, once
// each and in order; and a record detached while passes run is never touched
// once waitForPassToFinish has returned (run under ThreadSanitizer and
// AddressSanitizer, which also see any access the checks here cannot).
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KemoASIO_RingBuffer.h"
#include "base/callback_gate.h"
#include "audio/io_info.h"
#include "audio/transfer_callback.h"
#include "test_record.h"

namespace kemo::test {
using namespace kemo::audio;

namespace {

void storeSlot(Rwbl*& slot, Rwbl* record) { std::atomic_ref<Rwbl*>(slot).store(record, std::memory_order_release); }

uint32_t passes(IoInfo& io) { return io.gate.passCount(); }

// Reassembles 8-byte frames from reads of any size and checks their numbers.
class FrameChecker {
  public:
    void take(const unsigned char* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            partial_[filled_++] = bytes[i];
            if (filled_ == 8) {
                uint64_t seq;
                std::memcpy(&seq, partial_, 8);
                if (seq != next_ && mismatches_++ == 0) firstBad_ = seq;
                next_ = seq + 1;
                filled_ = 0;
            }
        }
    }
    uint64_t next() const { return next_; }
    int mismatches() const { return mismatches_; }
    uint64_t firstBad() const { return firstBad_; }

  private:
    unsigned char partial_[8]{};
    size_t filled_ = 0;
    uint64_t next_ = 0;
    int mismatches_ = 0;
    uint64_t firstBad_ = 0;
};

TEST(RingBufferThreads, FramesCrossInOrderWhateverTheTransferSizes) {
    constexpr uint64_t kFrames = 300000;
    TestRecord rec(256);
    RingBuffer* rb = &rec.rwbl.ring;

    std::thread producer([rb] {
        std::mt19937 rng(1);
        std::vector<unsigned char> stream(kFrames * 8);
        for (uint64_t s = 0; s < kFrames; ++s) std::memcpy(&stream[static_cast<size_t>(s) * 8], &s, 8);
        size_t sent = 0;
        while (sent < stream.size()) {
            const auto want = static_cast<int32_t>(std::min<size_t>(1 + rng() % 100, stream.size() - sent));
            const int32_t n = RingBuffer_Write(rb, stream.data() + sent, want);
            if (n == 0) std::this_thread::yield();
            sent += static_cast<size_t>(n);
        }
    });

    FrameChecker checker;
    std::mt19937 rng(2);
    unsigned char chunk[128];
    while (checker.next() < kFrames && checker.mismatches() == 0) {
        const auto want = static_cast<int32_t>(1 + rng() % 100);
        int32_t n;
        if (rng() % 2 == 0) {
            n = RingBuffer_Read(rb, chunk, want);
            checker.take(chunk, static_cast<size_t>(n));
        } else {
            void* d1;
            void* d2;
            int32_t s1;
            int32_t s2;
            n = RingBuffer_GetReadRegions(rb, want, &d1, &s1, &d2, &s2);
            checker.take(static_cast<unsigned char*>(d1), static_cast<size_t>(s1));
            if (s2 > 0) checker.take(static_cast<unsigned char*>(d2), static_cast<size_t>(s2));
            RingBuffer_AdvanceReadIndex(rb, n);
        }
        if (n == 0) std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(checker.mismatches(), 0) << "first frame out of sequence: " << checker.firstBad();
    EXPECT_EQ(checker.next(), kFrames);
    EXPECT_EQ(RingBuffer_GetReadAvailable(rb), 0);
}

// The audio thread runs passes of the callback against a host that reads an
// input record and writes an output record. A pass runs only when the input
// record has room for the whole buffer, so nothing is dropped on input;
// output frames missing at a pass play as silence and follow later.
TEST(TransferCallbackThreads, PairsCrossBothWaysInOrderAgainstAHostThread) {
    constexpr unsigned long kBuffer = 64;
    constexpr uint32_t kFrames = 100000;
    TestRecord in(1024);
    TestRecord out(512, KEMO_DIRECTION_OUTPUT);
    IoInfo io{};
    io.inChannels = 4;
    io.outChannels = 4;
    storeSlot(io.inStreams[1], &in.rwbl);
    storeSlot(io.outStreams[1], &out.rwbl);

    std::atomic<bool> hostDone{false};
    uint32_t played = 0;
    int playMismatches = 0;
    std::thread audio([&] {
        std::vector<int32_t> input(kBuffer * 4);
        std::vector<int16_t> output(kBuffer * 4);
        uint64_t captured = 0;
        while (!hostDone.load(std::memory_order_acquire) || played < kFrames) {
            const bool capture = captured < kFrames;
            if (capture && RingBuffer_GetWriteAvailable(&in.rwbl.ring) < static_cast<int32_t>(kBuffer * 8)) {
                std::this_thread::yield();
                continue;
            }
            for (unsigned long f = 0; capture && f < kBuffer; ++f, ++captured) {
                // Channels 3 and 4 carry the frame number; 1 and 2 must go nowhere.
                std::memcpy(&input[f * 4 + 2], &captured, 8);
                input[f * 4] = -1;
                input[f * 4 + 1] = -1;
            }
            transferCallback(capture ? input.data() : nullptr, output.data(), kBuffer, nullptr, 0, &io);
            for (unsigned long f = 0; f < kBuffer; ++f) {
                if (output[f * 4] != 0 || output[f * 4 + 1] != 0) ++playMismatches;
                uint32_t seq;
                std::memcpy(&seq, &output[f * 4 + 2], 4);
                if (seq == 0) continue;  // silence while the host is behind
                if (seq != played + 1) ++playMismatches;
                played = seq;
            }
            std::this_thread::yield();
        }
    });

    FrameChecker checker;
    std::mt19937 rng(3);
    unsigned char chunk[256];
    uint32_t written = 0;
    while (checker.next() < kFrames || written < kFrames) {
        const auto want = static_cast<int32_t>(1 + rng() % 200);
        const int32_t n = RingBuffer_Read(&in.rwbl.ring, chunk, want);
        checker.take(chunk, static_cast<size_t>(n));
        // Output frames numbered from 1 (0 is silence), in whole frames.
        uint32_t frames[16];
        const uint32_t count = std::min<uint32_t>(1 + rng() % 16, kFrames - written);
        for (uint32_t k = 0; k < count; ++k) frames[k] = written + k + 1;
        const int32_t room = RingBuffer_GetWriteAvailable(&out.rwbl.ring) / 4;
        const uint32_t take = std::min<uint32_t>(count, static_cast<uint32_t>(room));
        written += static_cast<uint32_t>(RingBuffer_Write(&out.rwbl.ring, frames, static_cast<int32_t>(take * 4)) / 4);
        if (n == 0 && take == 0) std::this_thread::yield();
    }
    hostDone.store(true, std::memory_order_release);
    audio.join();

    EXPECT_EQ(checker.mismatches(), 0) << "first input frame out of sequence: " << checker.firstBad();
    EXPECT_GE(checker.next(), kFrames);
    EXPECT_EQ(playMismatches, 0);
    EXPECT_EQ(played, kFrames);
}

// A host attaches and detaches records while the audio thread runs passes
// without pause. After waitForPassToFinish the record must stay still, and
// it is then freed: a pass still holding it would be a use after free.
TEST(PassProtocolThreads, DetachedRecordIsNeverTouchedOnceTheWaitReturns) {
    IoInfo io{};
    io.inChannels = 8;
    io.outChannels = 8;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<int32_t> input(32 * 8, 7);
        std::vector<int16_t> output(32 * 8);
        while (!stop.load(std::memory_order_relaxed)) {
            transferCallback(input.data(), output.data(), 32, nullptr, 0, &io);
        }
    });

    int touchedAfterWait = 0;
    for (int round = 0; round < 400; ++round) {
        const int slot = round % 4;
        auto in = std::make_unique<TestRecord>(1 << 16);
        auto out = std::make_unique<TestRecord>(1 << 16, KEMO_DIRECTION_OUTPUT);
        out->place(0, 1 << 16);  // full of bytes to play
        storeSlot(io.inStreams[slot], &in->rwbl);
        storeSlot(io.outStreams[slot], &out->rwbl);
        // Let a few passes serve the records, on some rounds none at all.
        const uint32_t start = passes(io);
        const uint32_t served = static_cast<uint32_t>(round % 3) * 2;
        while (passes(io) - start < served) std::this_thread::yield();

        if (round % 2 == 0) {
            clearSlot(io.inStreams[slot]);
            clearSlot(io.outStreams[slot]);
        } else {
            storeSlot(io.inStreams[slot], nullptr);
            storeSlot(io.outStreams[slot], nullptr);
        }
        io.gate.waitForPass();
        const int32_t writeIndex = std::atomic_ref<int32_t>(in->rwbl.ring.writeIndex).load(std::memory_order_relaxed);
        const int32_t readIndex = std::atomic_ref<int32_t>(out->rwbl.ring.readIndex).load(std::memory_order_relaxed);
        const uint32_t after = passes(io);
        while (passes(io) - after < 4) std::this_thread::yield();  // at least one whole pass more
        if (in->rwbl.ring.writeIndex != writeIndex || out->rwbl.ring.readIndex != readIndex) ++touchedAfterWait;
        std::memset(in->storage.data(), 0xEE, in->storage.size());
        in.reset();
        out.reset();
    }
    stop.store(true, std::memory_order_relaxed);
    audio.join();
    EXPECT_EQ(touchedAfterWait, 0);
}

// A shut gate lets no pass do its work once shut() has returned, and a
// reopened gate lets passes work again.
TEST(PassProtocolThreads, NoWorkOnceTheGateIsShut) {
    base::CallbackGate gate;
    int work = 0;  // written only inside the gate, by the audio thread
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            if (gate.enter()) std::atomic_ref<int>(work).store(work + 1, std::memory_order_release);
            gate.leave();
        }
    });
    int changedAfterShut = 0;
    for (int round = 0; round < 200; ++round) {
        gate.open();
        const int before = std::atomic_ref<int>(work).load(std::memory_order_acquire);
        while (std::atomic_ref<int>(work).load(std::memory_order_acquire) == before) std::this_thread::yield();
        gate.shut();
        const int seen = std::atomic_ref<int>(work).load(std::memory_order_acquire);
        const uint32_t passes = gate.passCount();
        while (gate.passCount() - passes < 4) std::this_thread::yield();  // whole passes ran meanwhile
        if (std::atomic_ref<int>(work).load(std::memory_order_acquire) != seen) ++changedAfterShut;
    }
    stop.store(true, std::memory_order_relaxed);
    audio.join();
    EXPECT_EQ(changedAfterShut, 0);
}

TEST(PassProtocol, WaitReturnsAtOnceWhenNoPassRuns) {
    IoInfo io{};
    io.gate = base::CallbackGate(6);
    io.gate.waitForPass();
    EXPECT_EQ(io.gate.passCount(), 6u);
}

}  // namespace
}  // namespace kemo::test
