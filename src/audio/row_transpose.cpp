// SSE2 where the target has it. The Windows DLL is built for i686, whose
// compiler default (pentiumpro) has no SSE2, though every machine that runs
// a 32-bit Windows of this library's time does: this file alone is compiled
// for SSE2 there. Other architectures take the portable loops at the end.
#if defined(__i386__) && !defined(__SSE2__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC target("sse2")
#endif
#include "audio/row_transpose.h"

#include <cstdint>
#include <cstring>

#include "base/constants.h"

#if defined(__x86_64__) || defined(__i386__)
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

// The frames a vector step does not cover, pair by pair.
void gatherTail(const unsigned char* rows, size_t stride, size_t frames, int pairs, unsigned char* const dst[],
                size_t offset) {
    for (; frames > 0; --frames, rows += stride, offset += kInFrameBytes) {
        for (int j = 0; j < pairs; ++j) {
            std::memcpy(dst[j] + offset, rows + static_cast<size_t>(j) * kInFrameBytes, kInFrameBytes);
        }
    }
}

void scatterTail(const unsigned char* const src[], int pairs, unsigned char* rows, size_t stride, size_t frames,
                 size_t offset) {
    for (; frames > 0; --frames, rows += stride, offset += kOutFrameBytes) {
        for (int j = 0; j < pairs; ++j) {
            std::memcpy(rows + static_cast<size_t>(j) * kOutFrameBytes, src[j] + offset, kOutFrameBytes);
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

// Two rows per step: a 16-byte load of a row holds two pairs of one frame,
// and unpacking the same load of the next row gives each of those pairs'
// records 16 packed bytes (its two frames).
template <int Pairs>
void gatherRows(const unsigned char* rows, size_t stride, size_t frames, unsigned char* const dst[]) {
    unsigned char* const d0 = dst[0];
    unsigned char* const d1 = dst[1];
    unsigned char* const d2 = Pairs > 2 ? dst[2] : nullptr;
    unsigned char* const d3 = Pairs > 3 ? dst[3] : nullptr;
    size_t offset = 0;
    for (; frames >= 2; frames -= 2, rows += 2 * stride, offset += 2 * kInFrameBytes) {
        const unsigned char* next = rows + stride;
        const __m128i a = load16(rows);
        const __m128i b = load16(next);
        store16(d0 + offset, _mm_unpacklo_epi64(a, b));
        store16(d1 + offset, _mm_unpackhi_epi64(a, b));
        if constexpr (Pairs == 3) {
            store16(d2 + offset, _mm_unpacklo_epi64(load8(rows + 16), load8(next + 16)));
        } else if constexpr (Pairs == 4) {
            const __m128i c = load16(rows + 16);
            const __m128i d = load16(next + 16);
            store16(d2 + offset, _mm_unpacklo_epi64(c, d));
            store16(d3 + offset, _mm_unpackhi_epi64(c, d));
        }
    }
    gatherTail(rows, stride, frames, Pairs, dst, offset);
}

// Four rows per step: a 16-byte load of a record holds its pair's four
// frames; a 4 x 4 transpose of 32-bit lanes turns the records' loads into
// the four rows' served bytes.
template <int Pairs>
void scatterRows(const unsigned char* const src[], unsigned char* rows, size_t stride, size_t frames) {
    const unsigned char* const s0 = src[0];
    const unsigned char* const s1 = src[1];
    const unsigned char* const s2 = Pairs > 2 ? src[2] : nullptr;
    const unsigned char* const s3 = Pairs > 3 ? src[3] : nullptr;
    size_t offset = 0;
    for (; frames >= 4; frames -= 4, rows += 4 * stride, offset += 4 * kOutFrameBytes) {
        const __m128i r0 = load16(s0 + offset);
        const __m128i r1 = load16(s1 + offset);
        const __m128i t0 = _mm_unpacklo_epi32(r0, r1);  // frames 0 and 1 of pairs 0 and 1
        const __m128i t1 = _mm_unpackhi_epi32(r0, r1);  // frames 2 and 3
        if constexpr (Pairs == 2) {
            store8(rows, t0);
            store8(rows + stride, _mm_unpackhi_epi64(t0, t0));
            store8(rows + 2 * stride, t1);
            store8(rows + 3 * stride, _mm_unpackhi_epi64(t1, t1));
        } else {
            const __m128i r2 = load16(s2 + offset);
            const __m128i r3 = Pairs > 3 ? load16(s3 + offset) : _mm_setzero_si128();
            const __m128i t2 = _mm_unpacklo_epi32(r2, r3);
            const __m128i t3 = _mm_unpackhi_epi32(r2, r3);
            const __m128i row0 = _mm_unpacklo_epi64(t0, t2);
            const __m128i row1 = _mm_unpackhi_epi64(t0, t2);
            const __m128i row2 = _mm_unpacklo_epi64(t1, t3);
            const __m128i row3 = _mm_unpackhi_epi64(t1, t3);
            if constexpr (Pairs == 4) {
                store16(rows, row0);
                store16(rows + stride, row1);
                store16(rows + 2 * stride, row2);
                store16(rows + 3 * stride, row3);
            } else {
                // Three pairs are 12 bytes a row; the bytes behind them
                // belong to another channel and are left alone.
                store8(rows, row0);
                store4(rows + 8, _mm_srli_si128(row0, 8));
                store8(rows + stride, row1);
                store4(rows + stride + 8, _mm_srli_si128(row1, 8));
                store8(rows + 2 * stride, row2);
                store4(rows + 2 * stride + 8, _mm_srli_si128(row2, 8));
                store8(rows + 3 * stride, row3);
                store4(rows + 3 * stride + 8, _mm_srli_si128(row3, 8));
            }
        }
    }
    scatterTail(src, Pairs, rows, stride, frames, offset);
}

#else  // portable: the same row order, one pair at a time

template <int Pairs>
void gatherRows(const unsigned char* rows, size_t stride, size_t frames, unsigned char* const dst[]) {
    gatherTail(rows, stride, frames, Pairs, dst, 0);
}

template <int Pairs>
void scatterRows(const unsigned char* const src[], unsigned char* rows, size_t stride, size_t frames) {
    scatterTail(src, Pairs, rows, stride, frames, 0);
}

#endif

}  // namespace

KEMO_REALIGN_STACK void gatherPairs(const unsigned char* rows, size_t stride, size_t frames, int pairs,
                                    unsigned char* const dst[]) {
    switch (pairs) {
    case 2: gatherRows<2>(rows, stride, frames, dst); break;
    case 3: gatherRows<3>(rows, stride, frames, dst); break;
    case 4: gatherRows<4>(rows, stride, frames, dst); break;
    default: gatherTail(rows, stride, frames, pairs, dst, 0); break;
    }
}

KEMO_REALIGN_STACK void scatterPairs(const unsigned char* const src[], int pairs, unsigned char* rows, size_t stride,
                                     size_t frames) {
    switch (pairs) {
    case 2: scatterRows<2>(src, rows, stride, frames); break;
    case 3: scatterRows<3>(src, rows, stride, frames); break;
    case 4: scatterRows<4>(src, rows, stride, frames); break;
    default: scatterTail(src, pairs, rows, stride, frames, 0); break;
    }
}

}  // namespace kemo::audio::rows
