// The bulk transfer callback against the frame-by-frame reference on random
// channel counts, slot layouts (empty slots, a record in two slots, a record
// serving both directions), ring buffer sizes, positions, fill levels, flush
// requests and frame counts: the records, their storage and the output
// buffer must come out byte for byte the same.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "reference_transfer.h"
#include "audio/transfer_callback.h"
#include "test_record.h"

namespace kemo::test {
using namespace kemo::audio;

namespace {

struct RecordPlan {
    int32_t size;
    int32_t writeIndex;
    int32_t held;
    int32_t flushRequest;
    std::vector<unsigned char> bytes;
};

struct Plan {
    int32_t inChannels;
    int32_t outChannels;
    unsigned long frames;
    std::vector<RecordPlan> records;
    int inSlots[4];  // index into records, -1 = empty
    int outSlots[4];
    bool hasInput;
    bool hasOutput;
    std::vector<unsigned char> input;
    std::vector<unsigned char> output;  // what the back end's buffer held before the call
};

struct World {
    explicit World(const Plan& plan) : output(plan.output) {
        for (const RecordPlan& r : plan.records) {
            records.push_back(std::make_unique<TestRecord>(r.size));
            TestRecord& t = *records.back();
            if (!r.bytes.empty()) std::memcpy(t.storage.data(), r.bytes.data(), r.bytes.size());
            t.place(r.writeIndex, r.held);
            t.rwbl.flushRequest = r.flushRequest;
        }
        for (int j = 0; j < 4; ++j) {
            io.inStreams[j] = plan.inSlots[j] < 0 ? nullptr : &records[static_cast<size_t>(plan.inSlots[j])]->rwbl;
            io.outStreams[j] = plan.outSlots[j] < 0 ? nullptr : &records[static_cast<size_t>(plan.outSlots[j])]->rwbl;
        }
        io.inChannels = plan.inChannels;
        io.outChannels = plan.outChannels;
    }
    std::vector<std::unique_ptr<TestRecord>> records;
    IoInfo io{};
    std::vector<unsigned char> output;
};

Plan randomPlan(std::mt19937& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto byte = [&] { return static_cast<unsigned char>(pick(0, 255)); };
    static const int32_t kSizes[] = {0, 4, 8, 16, 32, 64, 256, 1024, 4096};
    static const int32_t kChannels[] = {-3, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12};

    Plan plan{};
    plan.inChannels = kChannels[pick(0, 12)];
    plan.outChannels = kChannels[pick(0, 12)];
    static const unsigned long kFrames[] = {0, 1, 2, 3, 7, 64, 255, 256, 300};
    plan.frames = pick(0, 3) == 0 ? static_cast<unsigned long>(pick(0, 600)) : kFrames[pick(0, 8)];

    const int recordCount = pick(1, 6);
    for (int k = 0; k < recordCount; ++k) {
        RecordPlan r{};
        r.size = kSizes[pick(0, 8)];
        const int32_t twice = 2 * r.size;
        r.writeIndex = twice > 0 ? pick(0, twice - 1) : 0;
        // Often empty, often full, otherwise anything in between.
        const int mode = pick(0, 3);
        r.held = mode == 0 ? 0 : mode == 1 ? r.size : pick(0, r.size);
        r.flushRequest = pick(0, 9) == 0 ? pick(1, 3) : 0;
        r.bytes.resize(static_cast<size_t>(r.size));
        for (auto& b : r.bytes) b = byte();
        plan.records.push_back(std::move(r));
    }
    for (int j = 0; j < 4; ++j) {
        plan.inSlots[j] = pick(0, 2) == 0 ? -1 : pick(0, recordCount - 1);
        plan.outSlots[j] = pick(0, 2) == 0 ? -1 : pick(0, recordCount - 1);
    }
    plan.hasInput = pick(0, 9) != 0;
    plan.hasOutput = pick(0, 9) != 0;
    plan.input.resize(plan.frames * static_cast<size_t>(std::max(plan.inChannels, 0)) * 4);
    for (auto& b : plan.input) b = byte();
    plan.output.resize(plan.frames * static_cast<size_t>(std::max(plan.outChannels, 0)) * 2);
    for (auto& b : plan.output) b = byte();
    return plan;
}

TEST(TransferEquivalence, BulkMatchesFrameByFrameOnRandomLayouts) {
    std::mt19937 rng(20261222);
    for (int trial = 0; trial < 20000; ++trial) {
        const Plan plan = randomPlan(rng);
        World bulk(plan);
        World reference(plan);
        const void* input = plan.hasInput ? plan.input.data() : nullptr;

        EXPECT_EQ(
            transferCallback(input, plan.hasOutput ? bulk.output.data() : nullptr, plan.frames, nullptr, 0, &bulk.io),
            paContinue);
        referenceTransfer(input, plan.hasOutput ? reference.output.data() : nullptr, plan.frames, reference.io);

        SCOPED_TRACE(::testing::Message() << "trial " << trial << ": in " << plan.inChannels << " out "
                                          << plan.outChannels << " frames " << plan.frames);
        ASSERT_EQ(bulk.output, reference.output);
        for (size_t k = 0; k < plan.records.size(); ++k) {
            const Rwbl& a = bulk.records[k]->rwbl;
            const Rwbl& b = reference.records[k]->rwbl;
            SCOPED_TRACE(::testing::Message() << "record " << k << " size " << plan.records[k].size);
            ASSERT_EQ(a.ring.writeIndex, b.ring.writeIndex);
            ASSERT_EQ(a.ring.readIndex, b.ring.readIndex);
            ASSERT_EQ(a.flushRequest, b.flushRequest);
            ASSERT_EQ(bulk.records[k]->storage, reference.records[k]->storage);
        }
        ASSERT_EQ(bulk.io.gate.passCount(), 2u);
    }
}

}  // namespace
}  // namespace kemo::test
