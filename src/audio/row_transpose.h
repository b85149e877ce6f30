// The row kernels of the transfer callback: the served pairs of a run of
// frames moved together, a frame (one row of the interleaved buffer) at a
// time, between the interleaved buffer and the records' packed ring buffer
// regions. On x86 they are SSE2 transposes (16-byte loads and stores that
// carry two or four pairs; three-channel output rows, too narrow for a
// store each, are built eight at a time into whole vectors); elsewhere
// portable loops in the same order.
//
// `present` has bit j set for each pair slot j (0 to 3) that has a record;
// only those slots' pointers are used.
#pragma once
#include <cstddef>

namespace kemo::audio::rows {

inline constexpr int kMaxPairs = 4;

// Input: for frames rows of stride bytes starting at rows, the 8 bytes at
// 8j of each row go, packed, to dst[j], for each present slot j.
void gatherPairs(const unsigned char* rows, size_t stride, size_t frames, unsigned present,
                 unsigned char* const dst[kMaxPairs]);

// Bytes of each output row that writeRows writes: the four pairs a routing
// block serves. Channels behind them are the caller's to silence.
inline constexpr size_t kRowBytes = 16;

// Output: writes the first min(stride, kRowBytes) bytes of frames rows of
// stride bytes starting at rows: the 4 bytes at 4j of each row from the
// packed frames at src[j] for each present slot j, zeros in the others
// (empty slots, and channels that no pair serves).
void writeRows(const unsigned char* const src[kMaxPairs], unsigned present, unsigned char* rows, size_t stride,
               size_t frames);

// Zeros `bytes` bytes from p. On Windows with stores of its own (the
// string store for large fills, 16-byte stores for the rest): the C
// library's memset that a Windows program gets under Wine measured about
// three times slower on the wide buffers the callback silences (a 64
// channel buffer: 1.8 us a pass against 1.0 us). Elsewhere memset.
void zeroBytes(unsigned char* p, size_t bytes);

}  // namespace kemo::audio::rows
