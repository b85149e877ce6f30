// The stream callback of every device stream: moves stereo pairs between the
// device's interleaved buffers and the records attached to the routing block.
#pragma once
#include <portaudio.h>

namespace kemo::audio {

// userData is the device's IoInfo. Always returns paContinue. Never
// allocates, locks, logs or makes a system call.
int transferCallback(const void* input, void* output, unsigned long frameCount,
                     const PaStreamCallbackTimeInfo* timeInfo, PaStreamCallbackFlags statusFlags, void* userData);

}  // namespace kemo::audio
