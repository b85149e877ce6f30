// The row kernels of the transfer callback: every served pair of a run of
// frames moved at once, a frame (one row of the interleaved buffer) at a
// time, between the interleaved buffer and the records' packed ring buffer
// regions. On x86 they are SSE2 transposes (16-byte loads and stores, each
// carrying two or four pairs); elsewhere a portable loop in the same order.
#pragma once
#include <cstddef>

namespace kemo::audio::rows {

// Pairs the row kernels take: at least two (one pair is a plain strided
// copy), at most the four of a routing block.
inline constexpr int kMinPairs = 2;
inline constexpr int kMaxPairs = 4;

// Input: for frames rows of stride bytes starting at rows, the 8 bytes at
// 8j of each row go, packed, to dst[j], for j from 0 to pairs - 1.
void gatherPairs(const unsigned char* rows, size_t stride, size_t frames, int pairs, unsigned char* const dst[]);

// Output: the packed 4-byte frames at src[j] go to the 4 bytes at 4j of each
// of frames rows of stride bytes starting at rows, for j from 0 to pairs - 1.
void scatterPairs(const unsigned char* const src[], int pairs, unsigned char* rows, size_t stride, size_t frames);

}  // namespace kemo::audio::rows
