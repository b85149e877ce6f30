// The steps between a command's device options and the records opened on
// that device. Parsing turns the option strings into names and channel
// numbers (no device needed); validating checks them against the device
// found and makes a plan of the stream; building opens the planned records.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KemoASIO.h"
#include "base/errors.h"
#include "device/session.h"
#include "device/target.h"

namespace kemoasio_tool {

// One record to attach: its ChannelPair value and its label in messages.
struct PlannedPair {
    int chans;
    std::string label;
};

struct StreamPlan {
    std::string deviceText;  // "M-Audio Fast Track Ultra (device 1)"
    int src = KEMO_SRC_NONE;
    int dest = KEMO_DEST_NONE;
    std::vector<PlannedPair> inputs;
    std::vector<PlannedPair> outputs;
    std::optional<int> modelId;   // a known model; otherwise a generic device with setup
    std::optional<int> monoSide;  // the side of each input pair recorded alone
    double deviceRate = 0;        // the rate the device runs at now; 0 when unknown
    GenericDeviceSetup setup{};
};

// The output channels of a command with this many input pairs: with
// --monitor, a pair more for each input pair.
int outputChannelsFor(const Needs& needs, size_t inputPairs);
// The start of a refusal of outputs too few: what --monitor asked for, or "".
std::string monitorNeed(const Needs& needs, size_t inputPairs);
// The refusal of a channel map whose entries do not match the outputs named.
inline std::string mapMismatch(int entries, const std::string& outputs, size_t channels) {
    return "--map names " + counted(entries, "output channel") + ", but " + outputs + " has " +
           std::to_string(channels) + ": give one file channel for each output channel";
}

// --model with --src, --pairs, --dest, --out-pair.
StreamPlan planModelStream(Session& session, const DeviceChoice& choice, const Needs& needs);
// --device with --src, --inputs, --dest, --outputs.
StreamPlan planGenericStream(Session& session, const DeviceChoice& choice, const Needs& needs);

}  // namespace kemoasio_tool
