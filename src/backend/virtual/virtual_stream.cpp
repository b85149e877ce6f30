/*
 * Serves one buffer of a virtual stream. runPass fills the interleaved inputs, calls the callback,
 * then stores what it played. On a loopback device the next pass reads that store as its input, so
 * output comes back one buffer later.
 */
#include "backend/virtual/virtual_stream.h"

#include <portaudio.h>

#include "base/constants.h"
#include "virtual_model/signal.h"

namespace kemo::backend {
namespace {

using base::kFramesPerBuffer;

void fillInput(VirtualStream& s) {
    std::int32_t* out = s.input.data();
    const auto channels = static_cast<std::size_t>(s.inChannels);
    if (s.device->signal != virtual_model::Signal::Loopback) {
        for (std::size_t k = 0; k < channels; ++k)
            virtual_model::fillChannel(s.device->signal, s.inSelectors[k], s.frames, out + k, channels,
                                       kFramesPerBuffer);
        return;
    }
    for (unsigned long f = 0; f < kFramesPerBuffer; ++f) {
        const std::int16_t* past = s.history.data() + f * static_cast<std::size_t>(s.historyChannels);
        for (std::size_t k = 0; k < channels; ++k) {
            // An input without an output of the same number reads silence: with 2 outputs,
            // selector 2 gives 0.
            const int c = s.inSelectors[k];
            *out++ = c < s.historyChannels ? virtual_model::loopbackSample(past[c]) : 0;
        }
    }
}

void keepHistory(VirtualStream& s) {
    // Device outputs this stream doesn't play must loop back as silence, not as older samples.
    for (auto& v : s.history) v = 0;
    if (s.outChannels == 0) return;
    const auto channels = static_cast<std::size_t>(s.outChannels);
    for (std::size_t f = 0; f < kFramesPerBuffer; ++f) {
        for (std::size_t k = 0; k < channels; ++k)
            s.history[f * static_cast<std::size_t>(s.historyChannels) + static_cast<std::size_t>(s.outSelectors[k])] =
                s.output[f * channels + k];
    }
}

}  // namespace

int runPass(VirtualStream& s, double now) {
    if (s.inChannels > 0) fillInput(s);
    // Samples the callback leaves unwritten stay silent instead of repeating the previous buffer.
    for (auto& v : s.output) v = 0;
    PaStreamCallbackTimeInfo time{};
    time.currentTime = now;
    time.inputBufferAdcTime = now - s.latency;
    time.outputBufferDacTime = now + s.latency;
    const int result =
        GatedCallback::call(s.inChannels > 0 ? s.input.data() : nullptr, s.outChannels > 0 ? s.output.data() : nullptr,
                            kFramesPerBuffer, &time, 0, s.callback.get());
    if (!s.history.empty()) keepHistory(s);
    // Advanced last, because fillInput passes on the count of frames before this buffer: 0 on the
    // first pass, 256 on the second.
    s.frames += kFramesPerBuffer;
    return result;
}

}  // namespace kemo::backend
