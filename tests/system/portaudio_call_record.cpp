#include "portaudio_call_record.h"

#include <atomic>

#include <pa_jack.h>
#include <portaudio.h>

namespace kemo::test {
namespace {

// Fixed storage: a wrapper runs on whichever thread the library calls
// PortAudio from and must not allocate. More calls than this are counted
// and not kept.
constexpr int kCapacity = 1 << 16;
PortAudioCall calls[kCapacity];
std::atomic<int> count{0};

void note(const char* function) {
    const int slot = count.load(std::memory_order_relaxed);
    if (slot < kCapacity) calls[slot] = {function, std::this_thread::get_id()};
    // The library's calls are one at a time (that is one thing under test):
    // the slot is this call's.
    count.store(slot + 1, std::memory_order_release);
}

}  // namespace

std::vector<PortAudioCall> portAudioCalls() {
    const int n = count.load(std::memory_order_acquire);
    return std::vector<PortAudioCall>(calls, calls + (n < kCapacity ? n : kCapacity));
}

void forgetPortAudioCalls() { count.store(0, std::memory_order_release); }

}  // namespace kemo::test

// The wrappers: each notes the call, then makes it (__real_X is PortAudio's own X).
#define KEMO_RECORDED(ret, name, params, args) \
    extern "C" ret __real_##name params;       \
    extern "C" ret __wrap_##name params {      \
        kemo::test::note(#name);               \
        return __real_##name args;             \
    }

KEMO_RECORDED(PaError, Pa_Initialize, (void), ())
KEMO_RECORDED(PaError, Pa_Terminate, (void), ())
KEMO_RECORDED(PaDeviceIndex, Pa_GetDeviceCount, (void), ())
KEMO_RECORDED(const PaDeviceInfo*, Pa_GetDeviceInfo, (PaDeviceIndex device), (device))
KEMO_RECORDED(PaError, Pa_GetSampleSize, (PaSampleFormat format), (format))
KEMO_RECORDED(PaError, Pa_OpenStream,
              (PaStream * *stream, const PaStreamParameters* input, const PaStreamParameters* output, double sampleRate,
               unsigned long framesPerBuffer, PaStreamFlags flags, PaStreamCallback* callback, void* userData),
              (stream, input, output, sampleRate, framesPerBuffer, flags, callback, userData))
KEMO_RECORDED(PaError, Pa_StartStream, (PaStream * stream), (stream))
KEMO_RECORDED(PaError, Pa_AbortStream, (PaStream * stream), (stream))
KEMO_RECORDED(PaError, Pa_CloseStream, (PaStream * stream), (stream))
KEMO_RECORDED(PaError, Pa_IsStreamActive, (PaStream * stream), (stream))
KEMO_RECORDED(PaError, Pa_IsStreamStopped, (PaStream * stream), (stream))
KEMO_RECORDED(PaError, PaJack_SetClientName, (const char* name), (name))
