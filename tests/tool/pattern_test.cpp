// The loopback's pattern search on captures the virtual drivers cannot
// produce: a way back that shifts, scales, inverts or dithers the samples.
#include "commands/pattern.h"

#include <cmath>

#include <gtest/gtest.h>

using namespace kemoasio_tool;

namespace {

// A capture of `frames` frames holding the pattern at `offset`, each sample
// passed through `change` (16-bit sample in, 32-bit input sample out), with
// low-level noise around it.
template <typename Change>
std::vector<int32_t> capture(int64_t frames, int64_t offset, Change change) {
    const auto pattern = makePattern();
    std::vector<int32_t> samples(static_cast<size_t>(frames) * 2);
    uint32_t state = 99;
    for (auto& s : samples) {
        state = state * 1664525u + 1013904223u;
        s = static_cast<int32_t>(state >> 20) - 2048;  // about -84 dBFS
    }
    for (size_t i = 0; i < pattern.size(); ++i) samples[static_cast<size_t>(offset) * 2 + i] = change(pattern[i], i);
    return samples;
}

}  // namespace

TEST(LoopbackPattern, FoundWhereverTheWayBackPutsIt) {
    const auto pattern = makePattern();
    const struct {
        const char* what;
        std::vector<int32_t> captured;
        int64_t offset;
        bool exact;
        double minCorrelation;  // magnitude; sign checked separately
        bool inverted;
    } cases[] = {
        {"unchanged", capture(20000, 768, [](int16_t s, size_t) { return s * 65536; }), 768, true, 1, false},
        // A Float32 driver: PortAudio's dithered float-to-int conversion
        // gives s * 65536 give or take a few, below the step as often as
        // above it; rounded, every sample is s again.
        {"float driver: a few units either side",
         capture(20000, 512, [](int16_t s, size_t i) { return s * 65536 + static_cast<int32_t>(i % 7) - 3; }), 512,
         true, 1, false},
        {"a step off now and then",
         capture(20000, 300, [](int16_t s, size_t i) { return s * 65536 + (i % 50 == 0 ? 65536 : 0); }), 300, false,
         0.99, false},
        {"half the level", capture(20000, 1000, [](int16_t s, size_t) { return s * 32768; }), 1000, false, 0.99, false},
        {"inverted", capture(20000, 4321, [](int16_t s, size_t) { return -(s * 65536 / 2); }), 4321, false, 0.99, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto match = findPattern(c.captured, pattern);
        ASSERT_TRUE(match.has_value());
        EXPECT_EQ(match->offset, c.offset);
        EXPECT_EQ(match->differing == 0, c.exact);
        EXPECT_GE(std::fabs(match->correlation), c.minCorrelation);
        EXPECT_EQ(match->correlation < 0, c.inverted);
    }
}

TEST(LoopbackPattern, NotFoundInWhatIsNotThere) {
    const auto pattern = makePattern();
    // The counter signal of the virtual drivers: a ramp on each channel.
    std::vector<int32_t> ramp(2 * 30000);
    for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int32_t>((i % 2) * 16777216 + i / 2);
    EXPECT_FALSE(findPattern(ramp, pattern).has_value());
    EXPECT_FALSE(findPattern(std::vector<int32_t>(2 * 30000, 0), pattern).has_value());
    // Cut off before its end: the pattern is not all there.
    auto cut = capture(20000, 768, [](int16_t s, size_t) { return s * 65536; });
    cut.resize(2 * (768 + kPatternFrames - 1));
    EXPECT_FALSE(findPattern(cut, pattern).has_value());
}
