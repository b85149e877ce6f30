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

// The input groups a model records from and the output groups it plays to.
enum class Source { Mic, Line, Spdif, AesEbu };
enum class Destination { Analog12, Analog14, Analog16, Analog18, Spdif, Ac3, AesEbu };

Source sourceByName(const std::string& name);            // mic|line|spdif|aesebu
Destination destinationByName(const std::string& name);  // analog12..analog18|spdif|ac3|aesebu
const char* sourceName(Source source);                   // "mic", "line", "S/PDIF", "AES/EBU"
const char* destinationName(Destination destination);    // "analog 1-2", "S/PDIF", ...
int sourceValue(Source source);                          // KEMO_SRC_*
int destinationValue(Destination destination);           // KEMO_DEST_*

// The channel pairs a group carries on a model, as the records that take
// them: the record's ChannelPair value and a label such as "1-2".
struct PairChoice {
    int chans;
    std::string label;
    std::vector<int> channels;  // the two 0-based device channels
};
std::vector<PairChoice> sourcePairs(const ModelInfo& model, const ModelLayout& layout, Source source);
std::vector<PairChoice> destinationPairs(const ModelInfo& model, const ModelLayout& layout, Destination destination);

// The smallest analog destination with at least the given number of channels.
std::optional<Destination> analogDestinationFor(int channels);

}  // namespace kemoasio_tool
