// The description file of the virtual drivers: the devices they offer, what
// their inputs carry, and the faults they inject. Read by the library's
// in-process virtual drivers and by the virtual ASIO driver alike, so it
// depends on neither (no PortAudio, no ASIO SDK).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kemo::virtual_model {

// What a virtual device's inputs carry.
enum class Signal {
    Counter,   // channel c, frame n: c * 2^24 + (n mod 2^24)
    Silence,   // zeros
    Loopback,  // device output channel c of the previous buffer, times 65536
    Sine,      // 997 Hz at -6 dBFS on every channel
};

// The back-end calls whose failure a description can force.
enum class FaultCall { Initialize, DeviceCount, OpenStream, StartStream, AbortStream, CloseStream, Terminate, Count };

inline constexpr std::size_t kFaultCallCount = static_cast<std::size_t>(FaultCall::Count);

// An ASIO channel name holds at most 31 characters; longer names in a
// description are cut to that.
inline constexpr std::size_t kMaxChannelName = 31;

struct Device {
    std::string name;
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    double defaultLowInputLatency = 0.005;
    Signal signal = Signal::Counter;
    // Frames a started stream delivers before its callback stops coming
    // (the stream still counts as running); 0: it never stops.
    std::uint64_t silentAfterFrames = 0;
};

// What a faulty call answers instead of doing its work: the negative
// PortAudio error code that the description gives, as a number; 0 where the
// call is not made to fail.
using FaultCode = std::int32_t;

struct Description {
    std::vector<Device> devices;
    std::array<FaultCode, kFaultCallCount> faults{};

    FaultCode fault(FaultCall call) const { return faults[static_cast<std::size_t>(call)]; }
};

// Parses a description. On failure returns false and sets `problem` to the
// field and what is wrong with it ("devices[1].inputs[0]: expected a string,
// found a number").
bool parseDescription(const std::string& text, Description& out, std::string& problem);

// Reads and parses the file at `path`; a file that cannot be read is a
// problem too.
bool loadDescription(const char* path, Description& out, std::string& problem);

}  // namespace kemo::virtual_model
