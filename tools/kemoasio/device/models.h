// The six interface models the library recognises, as the tool presents
// them: the names on the command line, the library's KnownDeviceId, and
// where each model's channel groups lie on its driver. The library tells a
// host only whether a model is present and on which device; the positions
// follow from the channel names that ASIO_GetGenericDeviceInfo reports,
// by the same layout the model's open call uses.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "KemoASIO.h"

namespace kemoasio_tool {

struct ModelInfo {
    const char* key;       // command-line name: traveler, travelermk3, 4pre, ftu, usbpre, usbpre2
    int id;                // KnownDeviceId
    const char* name;      // the library's name for it
    int maxAnalogOutputs;  // analog outputs an open may ask for (1-2 .. 1-8)
    bool hasAesEbu;
};

const std::vector<ModelInfo>& knownModels();
// Throws a usage error naming the known models when key is not one of them.
const ModelInfo& modelByKey(const std::string& key);
std::string modelKeys();  // "traveler, travelermk3, ..." for messages

// 0-based device channels of each group, in the order of the stream's
// channels (the first pair of a group is its first two entries).
struct ModelLayout {
    std::vector<int> mic;
    std::vector<int> line;
    std::vector<int> spdif;   // inputs and outputs
    std::vector<int> aesebu;  // inputs and outputs; empty when the model has none
    std::vector<int> analogOut;
};

ModelLayout modelLayout(const ModelInfo& model, const GenericDevice& device);

// The input groups a model records from and the output groups it plays to,
// as the library's header names them (a model is never asked for None or Digital).
using kemoasio::InputSource;
using kemoasio::OutputDestination;

InputSource sourceByName(const std::string& name);             // mic|line|spdif|aesebu
OutputDestination destinationByName(const std::string& name);  // analog12..analog18|spdif|ac3|aesebu
const char* sourceName(InputSource source);                    // "mic", "line", "S/PDIF", "AES/EBU"
const char* destinationName(OutputDestination destination);    // "analog 1-2", "S/PDIF", ...

// The channel pairs a group carries on a model, as the records that take
// them: the record's ChannelPair value and a label such as "1-2".
struct PairChoice {
    int chans;
    std::string label;
    std::vector<int> channels;  // the two 0-based device channels
};
std::vector<PairChoice> sourcePairs(const ModelInfo& model, const ModelLayout& layout, InputSource source);
std::vector<PairChoice> destinationPairs(const ModelInfo& model, const ModelLayout& layout,
                                         OutputDestination destination);

// The smallest analog destination with at least the given number of channels.
std::optional<OutputDestination> analogDestinationFor(int channels);

}  // namespace kemoasio_tool
