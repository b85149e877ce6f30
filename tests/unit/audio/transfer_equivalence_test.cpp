// The bulk transfer callback against the frame-by-frame reference on random
// channel counts, slot layouts (empty slots, a record in two slots, a record
// serving both directions), ring buffer sizes, positions, fill levels, flush
// requests and frame counts: the records, their storage and the output
// buffer must come out byte for byte the same. The same states again with
// each choice of kernels, and states made for the row kernels (every served
// slot with a record of its own, positions mostly between frames), with a
// count of which paths ran, so that each path is shown reached.
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "audio/transfer_callback.h"
#include "reference_transfer.h"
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

// States the row kernels take: the served slots hold records of their own
// with room or data for most of a buffer, at positions that lie between
// frames three times in four (so that regions break between frames, and
// the rest inside one); each slot empty one time in four, now and then a
// record short or empty, or a flush requested.
Plan rowPlan(std::mt19937& rng) {
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto byte = [&] { return static_cast<unsigned char>(pick(0, 255)); };
    static const int32_t kSizes[] = {256, 512, 1024, 2048, 4096};
    static const int32_t kChannels[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 18, 32, 64};
    static const unsigned long kFrames[] = {4, 5, 7, 64, 255, 256, 300};

    Plan plan{};
    plan.inChannels = kChannels[pick(0, 12)];
    plan.outChannels = kChannels[pick(0, 12)];
    plan.frames = pick(0, 3) == 0 ? static_cast<unsigned long>(pick(4, 600)) : kFrames[pick(0, 6)];
    for (int j = 0; j < 4; ++j) plan.inSlots[j] = plan.outSlots[j] = -1;

    auto addRecord = [&](int32_t frameBytes, bool input) {
        RecordPlan r{};
        r.size = kSizes[pick(0, 4)];
        const int32_t twice = 2 * r.size;
        // The callback's own index: the write index of an input record, the
        // read index of an output record.
        int32_t own = pick(0, twice - 1);
        if (pick(0, 3) != 0) own -= own % frameBytes;
        const int mode = pick(0, 9);
        const int32_t other = mode == 0 ? 0 : mode == 1 ? pick(0, r.size) : r.size;  // room or data
        r.held = input ? r.size - other : other;
        r.writeIndex = input ? own : (own + r.held) & (twice - 1);
        r.flushRequest = pick(0, 19) == 0 ? 1 : 0;
        r.bytes.resize(static_cast<size_t>(r.size));
        for (auto& b : r.bytes) b = byte();
        plan.records.push_back(std::move(r));
        return static_cast<int>(plan.records.size()) - 1;
    };
    const int inPairs = std::min(plan.inChannels / 2, 4);
    const int outPairs = std::min(plan.outChannels / 2, 4);
    for (int j = 0; j < inPairs; ++j) plan.inSlots[j] = pick(0, 3) == 0 ? -1 : addRecord(8, true);
    for (int j = 0; j < outPairs; ++j) plan.outSlots[j] = pick(0, 3) == 0 ? -1 : addRecord(4, false);
    plan.hasInput = pick(0, 9) != 0;
    plan.hasOutput = pick(0, 9) != 0;
    plan.input.resize(plan.frames * static_cast<size_t>(plan.inChannels) * 4);
    for (auto& b : plan.input) b = byte();
    plan.output.resize(plan.frames * static_cast<size_t>(plan.outChannels) * 2);
    for (auto& b : plan.output) b = byte();
    return plan;
}

// Compares everything the two runs of one plan touched: the device output
// and each record's indices, flush request and bytes.
void expectSameWorld(const Plan& plan, const World& bulk, const World& reference) {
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
}

// Runs the plan through the callback's pass with the given kernels and
// through the reference, and compares everything either touched.
void expectSameAsReference(const Plan& plan, TransferKernels kernels, TransferPaths& paths) {
    World bulk(plan);
    World reference(plan);
    const void* input = plan.hasInput ? plan.input.data() : nullptr;
    EXPECT_EQ(transferPass(input, plan.hasOutput ? bulk.output.data() : nullptr, plan.frames, bulk.io, kernels, &paths),
              paContinue);
    referenceTransfer(input, plan.hasOutput ? reference.output.data() : nullptr, plan.frames, reference.io);
    expectSameWorld(plan, bulk, reference);
}

void add(TransferPaths::Direction& sum, const TransferPaths::Direction& d) {
    sum.rowTranspose += d.rowTranspose;
    sum.rowRuns += d.rowRuns;
    sum.scalar += d.scalar;
    sum.framewise += d.framewise;
}

struct PathCase {
    const char* name;
    std::function<Plan(std::mt19937&)> plan;
    TransferKernels kernels;
};

// Every path against the reference, and every path shown taken: the row
// kernels in both directions with every set of slots that hold records
// (one to four pairs, empty slots between them), split at a region's break,
// and not at all when the kernels are held to the scalar loops; the scalar
// loops, the frame-by-frame passes and the bulk silence.
TEST(TransferEquivalence, EveryKernelMatchesFrameByFrame) {
    const PathCase cases[] = {
        {"random states, any kernel", randomPlan, TransferKernels::Any},
        {"random states, scalar only", randomPlan, TransferKernels::ScalarOnly},
        {"row states, any kernel", rowPlan, TransferKernels::Any},
        {"row states, scalar only", rowPlan, TransferKernels::ScalarOnly},
    };
    TransferPaths total[4];
    // Passes per direction and set of slots with records (bit j for slot j)
    // that went through the row kernels.
    int rowPasses[4][2][16] = {};
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(cases[c].name);
        std::mt19937 rng(20261225u + static_cast<unsigned>(c));
        for (int trial = 0; trial < 6000; ++trial) {
            const Plan plan = cases[c].plan(rng);
            SCOPED_TRACE(::testing::Message() << "trial " << trial << ": in " << plan.inChannels << " out "
                                              << plan.outChannels << " frames " << plan.frames);
            TransferPaths paths;
            expectSameAsReference(plan, cases[c].kernels, paths);
            if (::testing::Test::HasFatalFailure()) return;
            auto present = [](const int* slots, int32_t channels) {
                unsigned set = 0;
                for (int j = 0; j < std::clamp(channels / 2, 0, 4); ++j) set |= slots[j] >= 0 ? 1u << j : 0u;
                return set;
            };
            rowPasses[c][0][present(plan.inSlots, plan.inChannels)] += static_cast<int>(paths.input.rowTranspose);
            rowPasses[c][1][present(plan.outSlots, plan.outChannels)] += static_cast<int>(paths.output.rowTranspose);
            add(total[c].input, paths.input);
            add(total[c].output, paths.output);
            total[c].bulkSilence += paths.bulkSilence;
        }
    }
    for (int c = 0; c < 4; ++c) {
        const TransferPaths& t = total[c];
        std::printf("%s: row passes %u + %u (runs %u + %u), scalar %u + %u, framewise %u + %u, bulk silence %u\n",
                    cases[c].name, t.input.rowTranspose, t.output.rowTranspose, t.input.rowRuns, t.output.rowRuns,
                    t.input.scalar, t.output.scalar, t.input.framewise, t.output.framewise, t.bulkSilence);
    }
    for (int c : {1, 3}) {
        EXPECT_EQ(total[c].input.rowTranspose + total[c].output.rowTranspose, 0u) << cases[c].name;
        EXPECT_GT(total[c].input.scalar, 1000u) << cases[c].name;
        EXPECT_GT(total[c].output.scalar, 1000u) << cases[c].name;
    }
    for (int direction = 0; direction < 2; ++direction) {
        for (unsigned set = 1; set < 16; ++set) {
            EXPECT_GT(rowPasses[2][direction][set], 10) << "direction " << direction << ", slots " << set;
        }
    }
    for (const TransferPaths::Direction& d : {total[2].input, total[2].output}) {
        EXPECT_GT(d.rowRuns, d.rowTranspose + 100);  // runs split where a region broke
        EXPECT_GT(d.scalar, 100u);                   // remainders and states the row kernels do not take
    }
    for (const TransferPaths::Direction& d : {total[0].input, total[0].output}) EXPECT_GT(d.framewise, 100u);
    EXPECT_GT(total[0].bulkSilence, 1000u);
    EXPECT_GT(total[2].bulkSilence, 1000u);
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
        ASSERT_NO_FATAL_FAILURE(expectSameWorld(plan, bulk, reference));
        ASSERT_EQ(bulk.io.gate.passCount(), 2u);
    }
}

}  // namespace
}  // namespace kemo::test
