// The subcommands. Each returns the exit status, or throws a ToolError.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "audio_file.h"
#include "session.h"
#include "target.h"

namespace kemoasio_tool {

// Frames of a --seconds value; throws for a value out of range.
int64_t framesFor(double seconds);

int runDevices(const SessionOptions& session, bool json);

struct RecordOptions {
    SessionOptions session;
    DeviceChoice device;
    std::optional<double> seconds;  // until Ctrl-C when empty
    std::string output = "record.wav";
    bool oneFile = false;  // all pairs in one multichannel file
    std::string play;      // a file to play while recording
    RecordFormat format;   // --format, --bits
};
int runRecord(const RecordOptions& options);

struct PlayOptions {
    SessionOptions session;
    DeviceChoice device;
    std::string file;
};
int runPlay(const PlayOptions& options);

struct LoopbackOptions {
    SessionOptions session;
    DeviceChoice device;
    double waitSeconds = 0;  // --wait: time to connect the ports before the first round
    int repeat = 1;          // --repeat: rounds; 0 repeats until stopped
};
int runLoopback(const LoopbackOptions& options);

struct DemoOptions {
    SessionOptions session;  // without --virtual: the Fast Track Ultra preset
    std::string output = "demo.wav";
    RecordFormat format;
};
int runDemo(const DemoOptions& options);

}  // namespace kemoasio_tool
