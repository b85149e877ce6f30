// Every PortAudio call the library makes, with the thread that made it:
// the test program's link wraps each PortAudio function the library calls
// (-Wl,--wrap, the list in tests/system/CMakeLists.txt), so the library's
// calls come through portaudio_call_record.cpp on their way to PortAudio.
// Calls PortAudio makes of its own functions inside itself are not seen,
// nor are the test's own.
#pragma once

#include <cstddef>
#include <thread>
#include <vector>

namespace kemo::test {

struct PortAudioCall {
    const char* function;  // "Pa_OpenStream"
    std::thread::id thread;
};

// The calls recorded since the last forgetPortAudioCalls(), in order. Read
// it once the library call that made them has returned.
std::vector<PortAudioCall> portAudioCalls();
void forgetPortAudioCalls();

}  // namespace kemo::test
