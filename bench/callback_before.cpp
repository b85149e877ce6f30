// The transfer callback of an earlier revision, for callback_bench's
// figures before and after a change (scripts/bench builds it with that
// revision's src/ first on the include path). Its types go into a namespace
// of their own; the bench reaches it through the plain functions below.
#include <cstddef>
#include <cstdint>

#define kemo kemo_before
#include "audio/transfer_callback.cpp"
#undef kemo

extern "C" void* kemoBeforeMake(Rwbl* const* in, Rwbl* const* out, int32_t inChannels, int32_t outChannels) {
    auto* io = new kemo_before::audio::IoInfo{};
    for (int j = 0; j < kemo_before::base::kSlotCount; ++j) {
        io->inStreams[j] = in[j];
        io->outStreams[j] = out[j];
    }
    io->inChannels = inChannels;
    io->outChannels = outChannels;
    return io;
}

extern "C" size_t kemoBeforeSize() { return sizeof(kemo_before::audio::IoInfo); }

extern "C" void kemoBeforePass(const void* input, void* output, unsigned long frames, void* io) {
    kemo_before::audio::transferCallback(input, output, frames, nullptr, 0, io);
}
