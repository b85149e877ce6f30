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

__m128i load16(const unsigned char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
__m128i load8(const unsigned char* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
void store16(unsigned char* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
void store8(unsigned char* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
void store4(unsigned char* p, __m128i v) {
    const int32_t low = _mm_cvtsi128_si32(v);
    std::memcpy(p, &low, sizeof low);
}
void store2(unsigned char* p, __m128i v) {
    const auto low = static_cast<uint16_t>(_mm_cvtsi128_si32(v));
    std::memcpy(p, &low, sizeof low);
}

// Two rows per step. A 16-byte load of a row holds two neighbouring pairs of
// one frame; unpacking it with the same load of the next row gives each of
// the two records 16 packed bytes, its two frames. The pairs of empty slots
// are loaded all the same (they are in the row) and stored to a sink, so
// that the loop tests nothing.
template <int Pairs>
void gatherRows(const unsigned char* rows, size_t stride, size_t frames, unsigned present,
                unsigned char* const dst[kMaxPairs]) {
    unsigned char sink[2 * kInFrameBytes];
    unsigned char* d[kMaxPairs];
    size_t step[kMaxPairs];
    for (int j = 0; j < kMaxPairs; ++j) {
        d[j] = has(present, j) ? dst[j] : sink;
        step[j] = has(present, j) ? 2 * kInFrameBytes : 0;
    }
    const size_t steps = frames / 2;
    for (size_t k = 0; k < steps; ++k, rows += 2 * stride) {
        const unsigned char* next = rows + stride;
        if constexpr (Pairs >= 2) {
            const __m128i a = load16(rows);
            const __m128i b = load16(next);
            store16(d[0], _mm_unpacklo_epi64(a, b));
            store16(d[1], _mm_unpackhi_epi64(a, b));
        } else {
            store16(d[0], _mm_unpacklo_epi64(load8(rows), load8(next)));
        }
        if constexpr (Pairs == 4) {
            const __m128i c = load16(rows + 16);
            const __m128i e = load16(next + 16);
            store16(d[2], _mm_unpacklo_epi64(c, e));
            store16(d[3], _mm_unpackhi_epi64(c, e));
        } else if constexpr (Pairs == 3) {
            store16(d[2], _mm_unpacklo_epi64(load8(rows + 16), load8(next + 16)));
        }
        for (int j = 0; j < Pairs; ++j) d[j] += step[j];
    }
    gatherTail(rows, stride, frames % 2, present, dst, steps * 2 * kInFrameBytes);
}

// Writes the Width first bytes of a row from v.
template <size_t Width>
void storeRow(unsigned char* row, __m128i v) {
    if constexpr (Width == 16) {
        store16(row, v);
    } else {
        if constexpr ((Width & 8) != 0) {
            store8(row, v);
            v = _mm_srli_si128(v, 8);
            row += 8;
        }
        if constexpr ((Width & 4) != 0) {
            store4(row, v);
            v = _mm_srli_si128(v, 4);
            row += 4;
        }
        if constexpr ((Width & 2) != 0) store2(row, v);
    }
}

// Four rows per step: a 16-byte load of a record holds its pair's four
// frames; a 4 x 4 transpose of 32-bit lanes turns the records' loads into
// the four rows' first 16 bytes. Empty slots load zeros from a constant
// that the loop does not advance, so that it tests nothing.
template <size_t Width>
void writeRowsOf(const unsigned char* const src[kMaxPairs], unsigned present, unsigned char* rows, size_t stride,
                 size_t frames) {
    alignas(16) static const unsigned char kZeros[4 * kOutFrameBytes] = {};
    const unsigned char* s[kMaxPairs];
    size_t step[kMaxPairs];
    for (int j = 0; j < kMaxPairs; ++j) {
        s[j] = has(present, j) ? src[j] : kZeros;
        step[j] = has(present, j) ? 4 * kOutFrameBytes : 0;
    }
    const size_t steps = frames / 4;
    for (size_t k = 0; k < steps; ++k, rows += 4 * stride) {
        const __m128i r0 = load16(s[0]);
        const __m128i r1 = load16(s[1]);
        const __m128i r2 = load16(s[2]);
        const __m128i r3 = load16(s[3]);
        for (int j = 0; j < kMaxPairs; ++j) s[j] += step[j];
        const __m128i t0 = _mm_unpacklo_epi32(r0, r1);  // frames 0 and 1 of pairs 0 and 1
        const __m128i t1 = _mm_unpackhi_epi32(r0, r1);  // frames 2 and 3 of pairs 0 and 1
        const __m128i t2 = _mm_unpacklo_epi32(r2, r3);
        const __m128i t3 = _mm_unpackhi_epi32(r2, r3);
        storeRow<Width>(rows, _mm_unpacklo_epi64(t0, t2));
        storeRow<Width>(rows + stride, _mm_unpackhi_epi64(t0, t2));
        storeRow<Width>(rows + 2 * stride, _mm_unpacklo_epi64(t1, t3));
        storeRow<Width>(rows + 3 * stride, _mm_unpackhi_epi64(t1, t3));
    }
    writeTail(src, present, rows, stride, frames % 4, steps * 4 * kOutFrameBytes);
}

#else  // portable: the same row order, one pair at a time

template <int Pairs>
void gatherRows(const unsigned char* rows, size_t stride, size_t frames, unsigned present,
                unsigned char* const dst[kMaxPairs]) {
    gatherTail(rows, stride, frames, present, dst, 0);
}

template <size_t Width>
void writeRowsOf(const unsigned char* const src[kMaxPairs], unsigned present, unsigned char* rows, size_t stride,
                 size_t frames) {
    writeTail(src, present, rows, stride, frames, 0);
}

#endif

// The highest present slot decides which pairs a row load must cover.
int pairsFor(unsigned present) { return present >= 8u ? 4 : present >= 4u ? 3 : present >= 2u ? 2 : 1; }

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

KEMO_REALIGN_STACK void writeRows(const unsigned char* const src[kMaxPairs], unsigned present, unsigned char* rows,
                                  size_t stride, size_t frames) {
    present &= (1u << kMaxPairs) - 1;
    // A row is an even number of bytes (16-bit samples) and holds every
    // present pair.
    switch (std::min(stride, kRowBytes)) {
    case 4: writeRowsOf<4>(src, present, rows, stride, frames); break;
    case 6: writeRowsOf<6>(src, present, rows, stride, frames); break;
    case 8: writeRowsOf<8>(src, present, rows, stride, frames); break;
    case 10: writeRowsOf<10>(src, present, rows, stride, frames); break;
    case 12: writeRowsOf<12>(src, present, rows, stride, frames); break;
    case 14: writeRowsOf<14>(src, present, rows, stride, frames); break;
    case 16: writeRowsOf<16>(src, present, rows, stride, frames); break;
    default: writeTail(src, present, rows, stride, frames, 0); break;
    }
}

}  // namespace kemo::audio::rows
