// The noise that `kemoasio loopback` plays, and how it is found again in
// what the input recorded: bit for bit first, and by correlation when the
// way back (a cable through converters) changes the samples.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace kemoasio_tool {

inline constexpr int64_t kPatternFrames = 8192;

// Interleaved pairs of 16-bit noise: no sample is 0, left and right differ,
// and no stretch of it repeats, so it is found at one place only.
std::vector<int16_t> makePattern();

struct PatternMatch {
    int64_t offset = 0;      // input frame where the pattern starts
    int64_t differing = 0;   // samples whose 16 bits (rounded) differ from the pattern's
    int32_t largest = 0;     // largest difference, in 16-bit steps
    double correlation = 1;  // of the left channel; 1 when found bit for bit
};

// captured: interleaved input pairs (32-bit). Looks for the pattern's first
// frames unchanged in their 16 bits (rounded); if that fails, for the lag where the
// left channel correlates best (at least 0.5 in magnitude) with the pattern.
std::optional<PatternMatch> findPattern(const std::vector<int32_t>& captured, const std::vector<int16_t>& pattern);

// Only the bit-for-bit search: cheap enough to run while the input still arrives.
std::optional<PatternMatch> findPatternExactly(const std::vector<int32_t>& captured,
                                               const std::vector<int16_t>& pattern);

}  // namespace kemoasio_tool
