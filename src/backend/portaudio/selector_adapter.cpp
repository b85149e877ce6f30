/*
 * Lets a caller's callback work on its selected channels only, while the device side carries all
 * channels up to the highest selector. prepare must succeed first: it works out the layout of each
 * side and sizes the scratch buffers. serve then cuts each host buffer into pieces that fit them,
 * gathers the selected input samples, runs the callback and scatters its output. Between calls,
 * result_ remembers whether the callback has ended the stream.
 */
#include "backend/portaudio/selector_adapter.h"

#include <cstring>

namespace kemo::backend {

PaError SelectorAdapter::prepareSide(const SideRequest& request, unsigned long capacity, Side& side) {
    if (!request.used()) return paNoError;
    if ((request.format & paNonInterleaved) != 0) return paSampleFormatNotSupported;
    const PaError size = Pa_GetSampleSize(request.format);
    if (size <= 0) return paSampleFormatNotSupported;
    side.channels = request.channels;
    side.sampleBytes = static_cast<std::size_t>(size);
    side.selectors = request.selectors;
    int highest = 0;
    bool identity = true;
    for (int k = 0; k < request.channels; ++k) {
        const int s = request.selectors[static_cast<std::size_t>(k)];
        if (s > highest) highest = s;
        if (s != k) identity = false;
    }
    // Selectors {2, 0} give 3 device channels for 2 caller channels and need scratch; {0, 1} give
    // 2 for 2 in the same order, so the callback can use the device buffer itself.
    side.deviceChannels = highest + 1;
    side.direct = identity && side.deviceChannels == side.channels;
    // Allocated here so that serve, which runs in the audio callback, only copies.
    if (!side.direct) side.scratch.assign(capacity * static_cast<std::size_t>(side.channels) * side.sampleBytes, 0);
    return paNoError;
}

PaError SelectorAdapter::prepare(const OpenRequest& request, unsigned long capacity) {
    capacity_ = capacity;
    if (PaError e = prepareSide(request.input, capacity, in_); e != paNoError) return e;
    return prepareSide(request.output, capacity, out_);
}

int SelectorAdapter::serve(PaStreamCallback* callback, void* userData, const void* input, void* output,
                           unsigned long frames, const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags status) {
    const auto* inBytes = static_cast<const unsigned char*>(input);
    auto* outBytes = static_cast<unsigned char*>(output);
    const std::size_t inFrameBytes = static_cast<std::size_t>(in_.deviceChannels) * in_.sampleBytes;
    const std::size_t outFrameBytes = outputFrameBytes();

    unsigned long done = 0;
    while (done < frames) {
        // A capacity of 4096 splits 10000 frames into 4096, 4096 and 1808. The capacity must be
        // above zero, or done would never advance.
        const unsigned long n = frames - done < capacity_ ? frames - done : capacity_;
        const unsigned char* deviceIn = inBytes ? inBytes + done * inFrameBytes : nullptr;
        unsigned char* deviceOut = outBytes ? outBytes + done * outFrameBytes : nullptr;
        if (result_ != paContinue) {
            // The caller has ended the stream: silence until PortAudio stops it.
            if (deviceOut) std::memset(deviceOut, 0, n * outFrameBytes);
            done += n;
            continue;
        }

        const void* compactIn = nullptr;
        if (deviceIn != nullptr) {
            if (in_.direct) {
                compactIn = deviceIn;
            } else {
                // Packs the selected samples frame by frame. With selectors {2, 0} and 4-byte
                // samples, a 12-byte device frame gives bytes 8 to 11, then 0 to 3.
                unsigned char* to = in_.scratch.data();
                const std::size_t bytes = in_.sampleBytes;
                for (unsigned long f = 0; f < n; ++f) {
                    const unsigned char* frame = deviceIn + f * inFrameBytes;
                    for (int k = 0; k < in_.channels; ++k, to += bytes)
                        std::memcpy(
                            to, frame + static_cast<std::size_t>(in_.selectors[static_cast<std::size_t>(k)]) * bytes,
                            bytes);
                }
                compactIn = in_.scratch.data();
            }
        }
        void* compactOut = nullptr;
        if (deviceOut != nullptr) compactOut = out_.direct ? static_cast<void*>(deviceOut) : out_.scratch.data();

        // Kept beyond this piece: once it is not paContinue, neither the remaining pieces nor
        // later buffers reach the callback.
        result_ = callback(compactIn, compactOut, n, time, status, userData);

        // The reverse of the input copy: the callback's packed samples go to their selected places
        // in each device frame. A direct side needs none of this, as the callback wrote there
        // itself.
        if (deviceOut != nullptr && !out_.direct) {
            std::memset(deviceOut, 0, n * outFrameBytes);  // unselected channels stay silent
            const unsigned char* from = out_.scratch.data();
            const std::size_t bytes = out_.sampleBytes;
            for (unsigned long f = 0; f < n; ++f) {
                unsigned char* frame = deviceOut + f * outFrameBytes;
                for (int k = 0; k < out_.channels; ++k, from += bytes)
                    std::memcpy(frame + static_cast<std::size_t>(out_.selectors[static_cast<std::size_t>(k)]) * bytes,
                                from, bytes);
            }
        }
        done += n;
    }
    return result_;
}

}  // namespace kemo::backend
