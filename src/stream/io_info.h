// The routing block of one device: which host records the device's stream
// serves, and with how many channels the stream was opened.
#pragma once
#include <cstdint>

#include "KemoASIO.h"

namespace kemo {

struct IoInfo {
    // Slot j carries stream channels 2j and 2j+1; null = empty. Written by the
    // open calls and by close on the host thread, loaded by the callback once
    // at the start of every pass (see pass_wait.h for detaching).
    Rwbl* inStreams[4];
    Rwbl* outStreams[4];
    // Channel counts the device's stream was opened with (0 = no such side).
    int32_t inChannels;
    int32_t outChannels;
    // Written only by the audio thread: incremented as a callback pass
    // begins and again as it ends, so it is odd while a pass runs. Closing a
    // record waits on it until no pass that may still hold the record is running.
    uint32_t passCount;
};

}  // namespace kemo
