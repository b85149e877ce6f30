// Turns the device options of a command (--model with --src/--dest/--pairs,
// or --device with --inputs/--outputs) into records opened on that device.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device/session.h"
#include "device/streams.h"

namespace kemoasio_tool {

struct DeviceChoice {
    std::string model;                  // --model KEY
    std::optional<std::string> device;  // --device: a number (1-based), a name or a unique part of one
    std::string src;                    // --src; empty for the default
    std::string dest;                   // --dest; empty for the default
    std::string pairs;                  // --pairs: input pairs of a known model's source
    std::string inputs;                 // --inputs: a generic device's input channels
    std::string outputs;                // --outputs: a generic device's output channels
    std::string outPair;                // --out-pair: the one output pair of a model (loopback)
    std::string mono;                   // --mono: left or right, the one channel kept of each input pair
};

struct Opened {
    std::unique_ptr<DeviceStream> stream;
    std::vector<PairRecord*> inputs;
    std::vector<PairRecord*> outputs;
    std::string deviceText;  // "M-Audio Fast Track Ultra (device 1)"
    // Set when one channel of each input pair is recorded (--mono, or a
    // generic device's list of one input): 0 the left, 1 the right.
    std::optional<int> monoSide;
};

// What a command needs: input pairs or none, and outputs for this many
// channels (0 for none). For a mono file pass 2.
struct Needs {
    bool inputs = false;
    int outputChannels = 0;
    bool singleInputPair = false;  // loopback: exactly one pair in
    // record --monitor: an output pair for each input pair as well, after
    // the outputChannels.
    bool monitorInputs = false;
    bool monoInputs = false;  // record: --mono, or a list of one input, records one channel
    // play --map: the outputs named by --dest or --outputs must be exactly
    // outputChannels, one for each entry of the map.
    bool exactOutputs = false;
};

// Parses the options, checks them against the device (target_plan.h) and
// opens the records; they are attached but not started. Without --model and
// --device, the one device there is (as a generic device), or a usage error
// when there are several or none.
Opened openChoice(Session& session, const DeviceChoice& choice, const Needs& needs);

}  // namespace kemoasio_tool
