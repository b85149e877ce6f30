// How a device of the description file behaves as an ASIO driver: the
// "asio" object of its entry (share/virtual-drivers/README.md), which the
// library's in-process virtual drivers ignore. Every field has a default, so
// a device without the object is the strict 32-bit, 256-frame, 48000 Hz
// driver.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sample_format.h"

namespace kemo::virtual_asio {

// The largest buffer a device may offer: 2^20 frames, about 22 s at
// 48000 Hz.
inline constexpr long kMaxBufferFrames = 1L << 20;

// What getBufferSize answers and createBuffers takes.
struct BufferSizes {
    long minimum = 256;
    long maximum = 256;
    long preferred = 256;
    // 0: the preferred size only; -1: powers of two; n > 0: steps of n
    // frames from the minimum.
    long granularity = 0;

    bool takes(long frames) const;
};

// The host messages a device can send once ("messageAfterFrames").
enum class HostMessage { BufferSizeChange, Resync, LatenciesChanged };

// What a call on another thread than the one that created the instance
// gets ("threadAffine"); getSamplePosition and outputReady may also come
// from inside a buffer switch, which counts as the creating thread.
enum class OtherThreads {
    Recorded,  // absent: carried out and recorded in the audit
    Refused,   // true: refused and recorded, as strict drivers do
    Free,      // false: carried out, not recorded
};

struct AsioBehaviour {
    OtherThreads otherThreads = OtherThreads::Recorded;
    SampleFormat sampleType = SampleFormat::Int32LSB;
    BufferSizes bufferSizes;
    std::vector<double> sampleRates{48000.0};
    // bufferSwitchTimeInfo when the host supports it; false: bufferSwitch.
    bool timeInfo = true;
    // Whether outputReady answers ASE_OK.
    bool outputReady = false;
    // After this many frames the driver asks the host once for a reset
    // (kAsioResetRequest); 0: never.
    std::uint64_t resetRequestAfterFrames = 0;
    // What the driver reports once it has sent that reset request (as a real
    // driver whose user changed its settings in its control panel); none:
    // the settings before.
    std::optional<BufferSizes> bufferSizesAfterReset;
    std::vector<double> sampleRatesAfterReset;
    // After this many frames the driver calls the host's asioMessage once
    // with `message` and `messageValue`; 0: never.
    std::uint64_t messageAfterFrames = 0;
    HostMessage message = HostMessage::BufferSizeChange;
    long messageValue = 0;
    // After this many frames the clock stops calling the host while every
    // call answers as if it ran (a stalled driver); 0: never.
    std::uint64_t silentAfterFrames = 0;
    // After this many frames the driver drops `skippedBuffers` buffers once:
    // that long passes without a buffer switch, and the next one's position
    // and time are that much later; 0: never.
    std::uint64_t skipBuffersAfterFrames = 0;
    long skippedBuffers = 0;
    // Notes on the process's standard output, as some real drivers print.
    bool chatter = false;
};

// The behaviour of every device in a description's text, in file order. On
// failure returns false and says which field is wrong and why
// ("devices[1].asio.sampleType: unknown sample type ...").
bool parseAsioBehaviours(const std::string& text, std::vector<AsioBehaviour>& out, std::string& problem);

}  // namespace kemo::virtual_asio
