// The scalar kernels of the transfer callback: one stereo pair's frames
// moved between an interleaved buffer (frame f of the pair at
// pair + f * stride) and a packed run of bytes in a ring buffer region.
//
// The whole-frame loops move four frames per iteration: with one frame per
// iteration the loop's own compare and taken branch cost as much as the
// load and store they guard.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "base/constants.h"

namespace kemo::audio::strided {

// frames whole frames of FrameBytes each, packed at dst, from src onwards.
template <size_t FrameBytes>
inline void gatherFrames(unsigned char* dst, const unsigned char* src, size_t stride, size_t frames) {
    if (stride == FrameBytes) {  // a lone pair: its frames are contiguous
        std::memcpy(dst, src, frames * FrameBytes);
        return;
    }
    for (; frames >= 4; frames -= 4, dst += 4 * FrameBytes, src += 4 * stride) {
        std::memcpy(dst, src, FrameBytes);
        std::memcpy(dst + FrameBytes, src + stride, FrameBytes);
        std::memcpy(dst + 2 * FrameBytes, src + 2 * stride, FrameBytes);
        std::memcpy(dst + 3 * FrameBytes, src + 3 * stride, FrameBytes);
    }
    for (; frames > 0; --frames, dst += FrameBytes, src += stride) std::memcpy(dst, src, FrameBytes);
}

// The mirror of gatherFrames: packed src into the strided frames at dst.
template <size_t FrameBytes>
inline void scatterFrames(unsigned char* dst, size_t stride, const unsigned char* src, size_t frames) {
    if (stride == FrameBytes) {
        std::memcpy(dst, src, frames * FrameBytes);
        return;
    }
    for (; frames >= 4; frames -= 4, src += 4 * FrameBytes, dst += 4 * stride) {
        std::memcpy(dst, src, FrameBytes);
        std::memcpy(dst + stride, src + FrameBytes, FrameBytes);
        std::memcpy(dst + 2 * stride, src + 2 * FrameBytes, FrameBytes);
        std::memcpy(dst + 3 * stride, src + 3 * FrameBytes, FrameBytes);
    }
    for (; frames > 0; --frames, src += FrameBytes, dst += stride) std::memcpy(dst, src, FrameBytes);
}

// Zeros frames strided output frames of one pair.
inline void zeroFrames(unsigned char* dst, size_t stride, size_t frames) {
    constexpr unsigned char kZero[base::kOutFrameBytes] = {};
    for (; frames >= 4; frames -= 4, dst += 4 * stride) {
        std::memcpy(dst, kZero, sizeof kZero);
        std::memcpy(dst + stride, kZero, sizeof kZero);
        std::memcpy(dst + 2 * stride, kZero, sizeof kZero);
        std::memcpy(dst + 3 * stride, kZero, sizeof kZero);
    }
    for (; frames > 0; --frames, dst += stride) std::memcpy(dst, kZero, sizeof kZero);
}

// Copies count bytes of the pair's frames, taken as one packed stream that
// starts skip bytes in, from the interleaved buffer to dst. skip and count
// need not be whole frames: a ring buffer region may end inside a frame.
template <size_t FrameBytes>
inline void gather(unsigned char* dst, const unsigned char* pair, size_t stride, size_t skip, size_t count) {
    const unsigned char* src = pair + (skip / FrameBytes) * stride;
    const size_t within = skip % FrameBytes;
    if (within != 0 && count > 0) {
        const size_t take = std::min(FrameBytes - within, count);
        std::memcpy(dst, src + within, take);
        dst += take;
        count -= take;
        src += stride;
    }
    gatherFrames<FrameBytes>(dst, src, stride, count / FrameBytes);
    const size_t rest = count % FrameBytes;
    if (rest > 0) std::memcpy(dst + (count - rest), src + (count / FrameBytes) * stride, rest);
}

// The mirror of gather: count packed bytes from src into the pair's frames,
// starting skip bytes into the packed stream.
template <size_t FrameBytes>
inline void scatter(unsigned char* pair, size_t stride, size_t skip, const unsigned char* src, size_t count) {
    unsigned char* dst = pair + (skip / FrameBytes) * stride;
    const size_t within = skip % FrameBytes;
    if (within != 0 && count > 0) {
        const size_t take = std::min(FrameBytes - within, count);
        std::memcpy(dst + within, src, take);
        src += take;
        count -= take;
        dst += stride;
    }
    scatterFrames<FrameBytes>(dst, stride, src, count / FrameBytes);
    const size_t rest = count % FrameBytes;
    if (rest > 0) std::memcpy(dst + (count / FrameBytes) * stride, src + (count - rest), rest);
}

// Zeros the output pair's bytes from packed position from to the end of a
// buffer of frames frames.
inline void zeroFrom(unsigned char* pair, size_t stride, size_t frames, size_t from) {
    size_t frame = from / base::kOutFrameBytes;
    const size_t within = from % base::kOutFrameBytes;
    unsigned char* dst = pair + frame * stride;
    if (within != 0) {
        std::memset(dst + within, 0, base::kOutFrameBytes - within);
        dst += stride;
        ++frame;
    }
    if (frame < frames) zeroFrames(dst, stride, frames - frame);
}

}  // namespace kemo::audio::strided
