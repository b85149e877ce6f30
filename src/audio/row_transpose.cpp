// SSE2 where the target has it (every x86-64 one). The x86 Windows DLL is
// built for i686, whose compiler default (pentiumpro) has no SSE2, though
// every machine that runs a 32-bit Windows of this library's time does: this
// file alone is compiled for SSE2 there. Other architectures take the
// portable loops.
#if defined(__i386__) && !defined(__SSE2__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC target("sse2")
#endif
#include "audio/row_transpose.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/constants.h"

// KEMO_ROWS_PORTABLE takes the portable loops on x86 too, to test them.
#if (defined(__x86_64__) || defined(__i386__)) && !defined(KEMO_ROWS_PORTABLE)
#include <emmintrin.h>
#define KEMO_ROWS_SSE2 1
#endif

// A 32-bit Windows thread's stack is aligned to 4 bytes only, and the
// kernels may keep vectors on the stack: they realign it on entry.
#if defined(__i386__)
#define KEMO_REALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define KEMO_REALIGN_STACK
#endif

namespace kemo::audio::rows {
namespace {

using base::kInFrameBytes;
using base::kOutFrameBytes;

constexpr bool has(unsigned present, int j) { return ((present >> j) & 1u) != 0; }

// The highest present slot decides which pairs a row load must cover.
int pairsFor(unsigned present) { return present >= 8u ? 4 : present >= 4u ? 3 : present >= 2u ? 2 : 1; }

// Row by row, pair by pair: the frames a vector step does not cover.
void gatherTail(const unsigned char* rows, size_t stride, size_t frames, unsigned present,
                unsigned char* const dst[kMaxPairs], size_t offset) {
    for (; frames > 0; --frames, rows += stride, offset += kInFrameBytes) {
        for (int j = 0; j < kMaxPairs; ++j) {
            if (has(present, j)) {
                std::memcpy(dst[j] + offset, rows + static_cast<size_t>(j) * kInFrameBytes, kInFrameBytes);
            }
        }
    }
}

void writeTail(const unsigned char* const src[kMaxPairs], unsigned present, unsigned char* rows, size_t stride,
               size_t frames, size_t offset) {
    const size_t width = std::min(stride, kRowBytes);
    for (; frames > 0; --frames, rows += stride, offset += kOutFrameBytes) {
        std::memset(rows, 0, width);
        for (int j = 0; j < kMaxPairs; ++j) {
            if (has(present, j)) {
                std::memcpy(rows + static_cast<size_t>(j) * kOutFrameBytes, src[j] + offset, kOutFrameBytes);
            }
        }
    }
}

#if defined(KEMO_ROWS_SSE2)

// Frames a kernel call covers at most: its sink and its zeros are that long.
constexpr size_t kChunkFrames = base::kFramesPerBuffer;

__m128i load16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
__m128i load8(const unsigned char* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
void store16(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
void store8(unsigned char* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

// Every kernel walks its run with one offset, running from minus the run's
// packed length up to zero, added to where each pair's packed bytes end:
// one register for all pairs, no step per pair, and the loop's own test is
// the flags of the offset's add. Pairs without a record are pointed at a
// sink (input) or at zeros (output) as long as the run, so that the loop
// tests nothing; with the offset, the row pointer and the stride that is
// seven registers, which the i686 build has.

// Two rows per step. A 16-byte load of a row holds two neighbouring pairs of
// one frame; unpacking it with the same load of the next row gives each of
// the two records 16 packed bytes, its two frames. end[j] is where pair j's
// 16 * steps bytes end. Two steps an iteration, so that the loop's own adds
// and branch weigh half.
template <int Pairs>
inline void gatherStep(const unsigned char* rows, size_t stride, unsigned char* const e0, unsigned char* const e1,
                       unsigned char* const e2, unsigned char* const e3, ptrdiff_t off) {
    if constexpr (Pairs >= 2) {
        const __m128i a = load16(rows);
        const __m128i b = load16(rows + stride);
        store16(e0 + off, _mm_unpacklo_epi64(a, b));
        store16(e1 + off, _mm_unpackhi_epi64(a, b));
    } else {
        store16(e0 + off, _mm_unpacklo_epi64(load8(rows), load8(rows + stride)));
    }
    if constexpr (Pairs == 4) {
        const __m128i c = load16(rows + 16);
        const __m128i d = load16(rows + stride + 16);
        store16(e2 + off, _mm_unpacklo_epi64(c, d));
        store16(e3 + off, _mm_unpackhi_epi64(c, d));
    } else if constexpr (Pairs == 3) {
        store16(e2 + off, _mm_unpacklo_epi64(load8(rows + 16), load8(rows + stride + 16)));
    } else {
        (void)e2;
        (void)e3;
    }
}

template <int Pairs>
void gatherSteps(const unsigned char* rows, size_t stride, size_t steps, unsigned char* const end[kMaxPairs]) {
    unsigned char* const e0 = end[0];
    unsigned char* const e1 = end[1];
    unsigned char* const e2 = end[2];
    unsigned char* const e3 = end[3];
    constexpr auto kStep = static_cast<ptrdiff_t>(2 * kInFrameBytes);
    ptrdiff_t off = -static_cast<ptrdiff_t>(steps) * kStep;
    if (steps % 2 != 0) {
        gatherStep<Pairs>(rows, stride, e0, e1, e2, e3, off);
        rows += 2 * stride;
        off += kStep;
    }
    for (; off != 0; off += 2 * kStep) {
        gatherStep<Pairs>(rows, stride, e0, e1, e2, e3, off);
        rows += 2 * stride;
        gatherStep<Pairs>(rows, stride, e0, e1, e2, e3, off + kStep);
        rows += 2 * stride;
    }
}

template <int Pairs>
void gatherRows(const unsigned char* rows, size_t stride, size_t frames, unsigned present,
                unsigned char* const dst[kMaxPairs]) {
    // Where the pairs without a record go, as long as a chunk.
    alignas(16) unsigned char sink[kChunkFrames * kInFrameBytes];
    const size_t even = frames - frames % 2;
    for (size_t done = 0; done < even;) {
        const size_t steps = std::min(even - done, kChunkFrames) / 2;
        const size_t bytes = steps * 2 * kInFrameBytes;
        unsigned char* end[kMaxPairs];
        for (int j = 0; j < kMaxPairs; ++j) {
            end[j] = has(present, j) ? dst[j] + done * kInFrameBytes + bytes : sink + bytes;
        }
        gatherSteps<Pairs>(rows + done * stride, stride, steps, end);
        done += 2 * steps;
    }
    gatherTail(rows + even * stride, stride, frames - even, present, dst, even * kInFrameBytes);
}

// Three channels (one pair and a channel no pair serves) make rows of 6
// bytes on output, where a store per row costs twice the contiguous copy
// of two channels. This walks the interleaved buffer in whole vectors
// instead: eight packed frames (two loads; lanes are 16-bit samples, A0-A7
// and B0-B7) give eight rows (48 bytes, three stores), each row's third
// sample masked to zero. It does whole groups of eight frames and returns
// how many; the rest goes through the general loops.
size_t writeThreeChannels(const unsigned char* src, unsigned char* rows, size_t frames) {
    const __m128i keep0 = _mm_setr_epi16(-1, -1, 0, -1, -1, 0, -1, -1);
    const __m128i keep1 = _mm_setr_epi16(0, -1, -1, 0, -1, -1, 0, -1);
    const __m128i keep2 = _mm_setr_epi16(-1, 0, -1, -1, 0, -1, -1, 0);
    const size_t groups = frames / 8;
    for (size_t g = 0; g < groups; ++g, src += 32, rows += 48) {
        const __m128i a = load16(src);
        const __m128i b = load16(src + 16);
        // A0 A1 0 A2 A3 0 A4 A5
        __m128i v = _mm_shuffle_epi32(a, _MM_SHUFFLE(2, 1, 1, 0));  // A0 A1 A2 A3 A2 A3 A4 A5
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 1, 1, 0)), _MM_SHUFFLE(3, 2, 1, 1));
        store16(rows, _mm_and_si128(v, keep0));
        // 0 A6 A7 0 B0 B1 0 B2
        v = _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(1, 0, 3, 3)));
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(1, 1, 0, 0)), _MM_SHUFFLE(2, 2, 1, 0));
        store16(rows + 16, _mm_and_si128(v, keep1));
        // B3 0 B4 B5 0 B6 B7 0
        v = _mm_shuffle_epi32(b, _MM_SHUFFLE(3, 2, 2, 1));  // B2 B3 B4 B5 B4 B5 B6 B7
        v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 2, 1, 1)), _MM_SHUFFLE(3, 3, 2, 2));
        store16(rows + 32, _mm_and_si128(v, keep2));
    }
    return 8 * groups;
}

// Four rows per step: a 16-byte load of a record holds its pair's four
// frames; a 4 x 4 transpose of 32-bit lanes turns the records' loads into
// the four rows' first 16 bytes, which are stored whole. A row narrower
// than 16 bytes spills the lanes behind it (zeros, or pairs the row does
// not have, which are zeros too) into the start of the next row, which the
// next store then writes whole: rows are written in order, and the run's
// last rows, whose spill would leave the run, go through the exact loop.
// end[j] is where pair j's 16 * steps bytes end.
void writeSteps(const unsigned char* const end[kMaxPairs], unsigned char* rows, size_t stride, size_t steps) {
    const unsigned char* const e0 = end[0];
    const unsigned char* const e1 = end[1];
    const unsigned char* const e2 = end[2];
    const unsigned char* const e3 = end[3];
    for (ptrdiff_t off = -static_cast<ptrdiff_t>(steps * 4 * kOutFrameBytes); off != 0;
         off += static_cast<ptrdiff_t>(4 * kOutFrameBytes)) {
        const __m128i r0 = load16(e0 + off);
        const __m128i r1 = load16(e1 + off);
        const __m128i r2 = load16(e2 + off);
        const __m128i r3 = load16(e3 + off);
        const __m128i t0 = _mm_unpacklo_epi32(r0, r1);  // frames 0 and 1 of pairs 0 and 1
        const __m128i t1 = _mm_unpackhi_epi32(r0, r1);  // frames 2 and 3 of pairs 0 and 1
        const __m128i t2 = _mm_unpacklo_epi32(r2, r3);
        const __m128i t3 = _mm_unpackhi_epi32(r2, r3);
        store16(rows, _mm_unpacklo_epi64(t0, t2));
        rows += stride;
        store16(rows, _mm_unpackhi_epi64(t0, t2));
        rows += stride;
        store16(rows, _mm_unpacklo_epi64(t1, t3));
        rows += stride;
        store16(rows, _mm_unpackhi_epi64(t1, t3));
        rows += stride;
    }
}

// The same rows when only the first one (Pairs 1) or two slots hold
// records: the lanes of the others are zeros made in registers rather than
// loaded, which takes two or three pointers out of the loop (the i686
// build has too few registers for all four and the offset, the row and the
// stride) and half the unpacking or all of it.
template <int Pairs>
void writeFirstPairsSteps(const unsigned char* const end[kMaxPairs], unsigned char* rows, size_t stride, size_t steps) {
    const unsigned char* const e0 = end[0];
    const unsigned char* const e1 = end[1];
    for (ptrdiff_t off = -static_cast<ptrdiff_t>(steps * 4 * kOutFrameBytes); off != 0;
         off += static_cast<ptrdiff_t>(4 * kOutFrameBytes)) {
        const __m128i r0 = load16(e0 + off);
        __m128i row[4];
        if constexpr (Pairs == 1) {
            (void)e1;
            const __m128i lane0 = _mm_cvtsi32_si128(-1);
            row[0] = _mm_and_si128(r0, lane0);
            row[1] = _mm_and_si128(_mm_srli_si128(r0, 4), lane0);
            row[2] = _mm_and_si128(_mm_srli_si128(r0, 8), lane0);
            row[3] = _mm_srli_si128(r0, 12);
        } else {
            const __m128i r1 = load16(e1 + off);
            const __m128i t0 = _mm_unpacklo_epi32(r0, r1);  // frames 0 and 1
            const __m128i t1 = _mm_unpackhi_epi32(r0, r1);  // frames 2 and 3
            row[0] = _mm_move_epi64(t0);
            row[1] = _mm_srli_si128(t0, 8);
            row[2] = _mm_move_epi64(t1);
            row[3] = _mm_srli_si128(t1, 8);
        }
        for (const __m128i& r : row) {
            store16(rows, r);
            rows += stride;
        }
    }
}

// Rows of at most 8 bytes (up to two pairs): the first two pairs' four
// frames unpacked into four 8-byte rows, stored whole with the same spill.
void writeNarrowSteps(const unsigned char* const end[kMaxPairs], unsigned char* rows, size_t stride, size_t steps) {
    const unsigned char* const e0 = end[0];
    const unsigned char* const e1 = end[1];
    for (ptrdiff_t off = -static_cast<ptrdiff_t>(steps * 4 * kOutFrameBytes); off != 0;
         off += static_cast<ptrdiff_t>(4 * kOutFrameBytes)) {
        const __m128i r0 = load16(e0 + off);
        const __m128i r1 = load16(e1 + off);
        const __m128i t0 = _mm_unpacklo_epi32(r0, r1);  // frames 0 and 1
        const __m128i t1 = _mm_unpackhi_epi32(r0, r1);  // frames 2 and 3
        store8(rows, t0);
        rows += stride;
        store8(rows, _mm_unpackhi_epi64(t0, t0));
        rows += stride;
        store8(rows, t1);
        rows += stride;
        store8(rows, _mm_unpackhi_epi64(t1, t1));
        rows += stride;
    }
}

// Pairs: 4, or 1 or 2 when no slot behind the first one or two holds a
// record.
template <size_t RowStore, int Pairs = 4>
void writeRowsOf(const unsigned char* const src[kMaxPairs], unsigned present, unsigned char* rows, size_t stride,
                 size_t frames) {
    // What the pairs without a record read: zeros, as long as a chunk.
    alignas(16) static const unsigned char kZeros[kChunkFrames * kOutFrameBytes] = {};
    // The rows whose whole store ends within the run's rows.
    const size_t span = frames * stride;
    const size_t whole = stride >= RowStore ? frames : span < RowStore ? 0 : (span - RowStore) / stride + 1;
    const size_t vector = whole - whole % 4;
    for (size_t done = 0; done < vector;) {
        const size_t steps = std::min(vector - done, kChunkFrames) / 4;
        const size_t bytes = steps * 4 * kOutFrameBytes;
        const unsigned char* end[kMaxPairs];
        for (int j = 0; j < kMaxPairs; ++j) {
            end[j] = has(present, j) ? src[j] + done * kOutFrameBytes + bytes : kZeros + bytes;
        }
        if constexpr (RowStore == 8) {
            writeNarrowSteps(end, rows + done * stride, stride, steps);
        } else if constexpr (Pairs < 4) {
            writeFirstPairsSteps<Pairs>(end, rows + done * stride, stride, steps);
        } else {
            writeSteps(end, rows + done * stride, stride, steps);
        }
        done += 4 * steps;
    }
    writeTail(src, present, rows + vector * stride, stride, frames - vector, vector * kOutFrameBytes);
}

void writeRowsOf(const unsigned char* const src[kMaxPairs], unsigned present, unsigned char* rows, size_t stride,
                 size_t frames) {
    if (stride == 3 * sizeof(int16_t) && present == 1u) {
        const size_t done = writeThreeChannels(src[0], rows, frames);
        const unsigned char* const rest[kMaxPairs] = {src[0] + done * kOutFrameBytes};
        writeRowsOf<8>(rest, present, rows + done * stride, stride, frames - done);
        return;
    }
    // A row of at most 8 bytes holds at most two pairs.
    if (stride <= 8) {
        writeRowsOf<8>(src, present, rows, stride, frames);
    } else {
        switch (pairsFor(present)) {
        case 1: writeRowsOf<kRowBytes, 1>(src, present, rows, stride, frames); break;
        case 2: writeRowsOf<kRowBytes, 2>(src, present, rows, stride, frames); break;
        default: writeRowsOf<kRowBytes>(src, present, rows, stride, frames); break;
        }
    }
}

#if defined(_WIN32)
constexpr size_t kStringFillBytes = 1024;

// The compilers see a loop of zero stores for the fill it is and call the
// C library's memset instead, which is what this avoids: the empty asm
// (no instruction) in the loop keeps it a loop.
void zeroWith16(unsigned char* p, size_t bytes) {
    const __m128i zero = _mm_setzero_si128();
    store16(p, zero);
    unsigned char* const last = p + bytes - 16;
    // Aligned stores from the first boundary after p up to the last 16
    // bytes, which one more (possibly overlapping) store covers.
    auto* q = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(p) + 16) & ~uintptr_t{15});
    for (; q < last; q += 16) {
        _mm_store_si128(reinterpret_cast<__m128i*>(q), zero);
        __asm__("" : "+r"(q));
    }
    store16(last, zero);
}
#endif

#else  // portable: the same row order, one pair at a time

template <int Pairs>
void gatherRows(const unsigned char* rows, size_t stride, size_t frames, unsigned present,
                unsigned char* const dst[kMaxPairs]) {
    gatherTail(rows, stride, frames, present, dst, 0);
}

void writeRowsOf(const unsigned char* const src[kMaxPairs], unsigned present, unsigned char* rows, size_t stride,
                 size_t frames) {
    writeTail(src, present, rows, stride, frames, 0);
}

#endif

}  // namespace

KEMO_REALIGN_STACK void gatherPairs(const unsigned char* rows, size_t stride, size_t frames, unsigned present,
                                    unsigned char* const dst[kMaxPairs]) {
    present &= (1u << kMaxPairs) - 1;
    if (present == 0) return;
    switch (pairsFor(present)) {
    case 1: gatherRows<1>(rows, stride, frames, present, dst); break;
    case 2: gatherRows<2>(rows, stride, frames, present, dst); break;
    case 3: gatherRows<3>(rows, stride, frames, present, dst); break;
    default: gatherRows<4>(rows, stride, frames, present, dst); break;
    }
}

KEMO_REALIGN_STACK void zeroBytes(unsigned char* p, size_t bytes) {
#if defined(KEMO_ROWS_SSE2) && defined(_WIN32)
    // Large fills with the string store, which current x86 cores run at
    // several times the rate of 16-byte stores.
    if (bytes >= kStringFillBytes) {
        __asm__ volatile("rep stosb" : "+D"(p), "+c"(bytes) : "a"(0) : "memory");
        return;
    }
    if (bytes >= 16) {
        zeroWith16(p, bytes);
        return;
    }
#endif
    std::memset(p, 0, bytes);
}

KEMO_REALIGN_STACK void writeRows(const unsigned char* const src[kMaxPairs], unsigned present, unsigned char* rows,
                                  size_t stride, size_t frames) {
    writeRowsOf(src, present & ((1u << kMaxPairs) - 1), rows, stride, frames);
}

}  // namespace kemo::audio::rows
