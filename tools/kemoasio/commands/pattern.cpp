/*
 * Generates a fixed noise signal and locates it in a recording. The exact search slides over the
 * captured frames and compares the first few in 16 bits; a hit is then compared over the whole
 * pattern to count what differs. findPattern runs that search first and falls back to a normalized
 * correlation of the left channel, whose best lag goes through the same full comparison. Nothing
 * is kept between calls: the caller passes in both the recording and the pattern.
 */
#include "commands/pattern.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "files/samples.h"

namespace kemoasio_tool {
namespace {

// Frames compared when looking for the pattern's start bit for bit.
constexpr int64_t kProbeFrames = 16;
// Frames of the pattern correlated when it did not come back unchanged.
constexpr int64_t kCorrelationFrames = 2048;
constexpr double kMinCorrelation = 0.5;

// An input sample as the 16-bit output sample it carries: rounded, since a
// driver that carries floats may deliver s * 65536 - 1 for the sample s.
int32_t asOutputSample(int32_t input) { return to16(input); }

int64_t framesOf(const std::vector<int32_t>& captured) { return static_cast<int64_t>(captured.size() / 2); }

int32_t inputAt(const std::vector<int32_t>& captured, int64_t index) { return captured[static_cast<size_t>(index)]; }

// Compares the whole pattern at an offset.
PatternMatch compareAt(const std::vector<int32_t>& captured, const std::vector<int16_t>& pattern, int64_t at) {
    // The caller must leave kPatternFrames whole frames after `at`, since the range is not checked
    // here. correlation keeps its default of 1, which findPattern overwrites for a match found by
    // lag.
    PatternMatch match;
    match.offset = at;
    for (int64_t i = 0; i < kPatternFrames * 2; ++i) {
        const int32_t got = inputAt(captured, at * 2 + i);
        const int32_t want = pattern[static_cast<size_t>(i)];
        if (asOutputSample(got) != want) {
            ++match.differing;
            match.largest = std::max(match.largest, std::abs(asOutputSample(got) - want));
        }
    }
    return match;
}

}  // namespace

std::vector<int16_t> makePattern() {
    std::vector<int16_t> pattern(static_cast<size_t>(kPatternFrames) * 2);
    // The seed is fixed, so each call gives the same noise; it must not be 0, because the xorshift
    // steps would then stay at 0.
    uint32_t state = 0x2545F491u;
    for (auto& sample : pattern) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The top 16 bits, 0 to 65535, shift down to -32768 to 32767; the one value that lands on
        // 0, 32768, becomes 1 below.
        const auto value = static_cast<int16_t>(static_cast<int32_t>(state >> 16) - 32768);
        sample = value == 0 ? int16_t{1} : value;
    }
    return pattern;
}

std::optional<PatternMatch> findPatternExactly(const std::vector<int32_t>& captured,
                                               const std::vector<int16_t>& pattern) {
    // A recording of 10000 frames allows offsets 0 to 1808. One shorter than the pattern allows
    // none, so a start is not reported before the whole pattern has arrived.
    for (int64_t at = 0; at + kPatternFrames <= framesOf(captured); ++at) {
        bool probe = true;
        for (int64_t i = 0; i < kProbeFrames * 2 && probe; ++i)
            probe = asOutputSample(inputAt(captured, at * 2 + i)) == pattern[static_cast<size_t>(i)];
        if (probe) return compareAt(captured, pattern, at);
    }
    return std::nullopt;
}

std::optional<PatternMatch> findPattern(const std::vector<int32_t>& captured, const std::vector<int16_t>& pattern) {
    if (auto exact = findPatternExactly(captured, pattern)) return exact;

    const int64_t lags = framesOf(captured) - kPatternFrames + 1;
    if (lags <= 0) return std::nullopt;
    std::vector<double> x(static_cast<size_t>(kCorrelationFrames));
    double xx = 0;
    for (int64_t i = 0; i < kCorrelationFrames; ++i) {
        x[static_cast<size_t>(i)] = pattern[static_cast<size_t>(2 * i)];
        xx += x[static_cast<size_t>(i)] * x[static_cast<size_t>(i)];
    }
    const auto y = [&](int64_t frame) { return static_cast<double>(inputAt(captured, 2 * frame)) / 65536.0; };
    // The energy of the input window, slid along with the lag.
    double yy = 0;
    for (int64_t i = 0; i < kCorrelationFrames; ++i) yy += y(i) * y(i);
    double best = 0;
    int64_t bestLag = -1;
    for (int64_t lag = 0; lag < lags; ++lag) {
        if (lag > 0) {
            const double leaving = y(lag - 1);
            const double entering = y(lag + kCorrelationFrames - 1);
            yy += entering * entering - leaving * leaving;
        }
        // A window with next to no energy has no usable correlation: skipping it avoids a division
        // by zero, and the root of a sum that rounding in the sliding update left slightly
        // negative.
        if (yy <= 1e-9) continue;
        double xy = 0;
        for (int64_t i = 0; i < kCorrelationFrames; ++i) xy += x[static_cast<size_t>(i)] * y(lag + i);
        const double r = xy / std::sqrt(xx * yy);
        // Magnitudes are compared, so a signal that comes back with inverted polarity is found
        // too, with a correlation near -1.
        if (std::fabs(r) > std::fabs(best)) {
            best = r;
            bestLag = lag;
        }
    }
    if (bestLag < 0 || std::fabs(best) < kMinCorrelation) return std::nullopt;
    PatternMatch match = compareAt(captured, pattern, bestLag);
    match.correlation = best;
    return match;
}

}  // namespace kemoasio_tool
