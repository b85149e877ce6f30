// The plan of a stream on a generic device: the channel lists the user
// gave, checked against the device, become the setup record of the open.
#include <algorithm>
#include <cstring>

#include "base/errors.h"
#include "device/channels.h"
#include "device/models.h"
#include "device/target_plan.h"

namespace kemoasio_tool {
namespace {

// Analog stands for the analog destination that the output count chooses.
enum class OutKind { Analog, Digital, Spdif, Ac3, AesEbu };

// What the options ask for, before the device is looked at.
struct GenericRequest {
    // Filled in by planGenericStream once the session has resolved the device; the option parser
    // leaves it at 0.
    int device = 0;
    std::optional<InputSource> source;  // set when the command records
    std::vector<int> inputs;            // 1-based
    // Empty when the command plays nothing; planGenericStream then skips planOutputs.
    std::optional<OutKind> outKind;
    std::vector<int> outputs;
    std::string outputsText;  // --outputs as given; empty for the default list
};

InputSource sourceByKind(const std::string& kind) {
    if (kind == "mic") return InputSource::Mic;
    if (kind == "line") return InputSource::Line;
    if (kind == "digital") return InputSource::Digital;
    if (kind == "spdif") return InputSource::Spdif;
    if (kind == "aesebu") return InputSource::AesEbu;
    throw usageError("unknown source '" + kind + "' for a generic device (sources: mic, line, digital)");
}

OutKind outKindByName(const std::string& kind) {
    // Any name that begins with "analog1" counts as plain analog. The rest of the name is dropped,
    // and planOutputs picks the destination from the number of listed channels.
    if (kind == "analog" || kind.rfind("analog1", 0) == 0) return OutKind::Analog;
    if (kind == "digital") return OutKind::Digital;
    if (kind == "spdif") return OutKind::Spdif;
    if (kind == "ac3") return OutKind::Ac3;
    if (kind == "aesebu") return OutKind::AesEbu;
    throw usageError("unknown destination '" + kind + "' for a generic device (destinations: analog, digital)");
}

GenericRequest parseGenericRequest(const DeviceChoice& choice, const Needs& needs) {
    if (!choice.pairs.empty() || !choice.outPair.empty())
        throw usageError("--pairs and --out-pair are for models; a generic device takes --inputs and --outputs");
    GenericRequest request;
    if (needs.inputs) {
        request.source = sourceByKind(choice.src.empty() ? "mic" : choice.src);
        request.inputs = parseChannelList(choice.inputs.empty() ? "1,2" : choice.inputs, "--inputs");
    } else if (!choice.src.empty() || !choice.inputs.empty()) {
        // Options for a direction that the command does not use are refused rather than ignored,
        // here and for the outputs below.
        throw usageError("--src and --inputs choose inputs, which this command does not record");
    }
    const int outputChannels = outputChannelsFor(needs, request.inputs.size() / 2);
    if (outputChannels > 0) {
        request.outKind = outKindByName(choice.dest.empty() ? "analog" : choice.dest);
        std::string defaultList;
        // The default list names as many outputs as are needed but at least one pair: 4 channels
        // give "1,2,3,4", a single one gives "1,2".
        for (int c = 1; c <= std::max(2, outputChannels); ++c) {
            if (c > 1) defaultList += ',';
            defaultList += std::to_string(c);
        }
        request.outputs = parseChannelList(choice.outputs.empty() ? defaultList : choice.outputs, "--outputs");
        request.outputsText = choice.outputs;
    } else if (!choice.dest.empty() || !choice.outputs.empty()) {
        throw usageError("--dest and --outputs choose outputs, which this command does not play to");
    }
    return request;
}

// k counts channels, not pairs, and channels[k + 1] must exist: k = 2 in {1, 2, 5, 6} gives "5-6"
// after the prefix.
std::string pairLabel(const char* prefix, const std::vector<int>& channels, size_t k) {
    return std::string(prefix) + std::to_string(channels[k]) + "-" + std::to_string(channels[k + 1]);
}

// A list of one input records that channel alone. Audio moves in pairs, so
// the stream takes it with its neighbour (the pair it begins, or ends when
// it is even or the last channel) and the plan keeps its side.
std::vector<int> monoPair(int channel, int available, StreamPlan& plan) {
    // With 5 inputs, channel 3 becomes {3, 4} with side 0, channel 4 becomes {3, 4} with side 1,
    // and channel 5 becomes {4, 5} with side 1, as there is no 6. On a device with one input,
    // channel 1 ends up with partner 0 and is refused. A channel beyond the device is not caught
    // here but by checkChannelList in planInputs.
    int partner = channel % 2 == 1 ? channel + 1 : channel - 1;
    if (partner > available) partner = channel - 1;
    if (partner < 1)
        throw usageError("input " + std::to_string(channel) + " cannot be recorded: the device has " +
                         counted(available, "input") + ", and audio moves in pairs");
    plan.monoSide = partner > channel ? 0 : 1;
    return partner > channel ? std::vector<int>{channel, partner} : std::vector<int>{partner, channel};
}

void planInputs(const GenericRequest& request, const GenericDevice& device, const Needs& needs, StreamPlan& plan) {
    const bool alone = needs.monoInputs && request.inputs.size() == 1;
    // At this point monoSide comes from --mono. The test has to stand before monoPair, which sets
    // the same field for a single input.
    if (alone && plan.monoSide)
        throw usageError("--inputs " + std::to_string(request.inputs.front()) +
                         " names one input, which is recorded alone: leave out --mono");
    const auto inputs = alone ? monoPair(request.inputs.front(), device.maxInputChannels, plan) : request.inputs;
    GenericDeviceSetup& setup = plan.setup;
    const bool digital = *request.source != InputSource::Mic && *request.source != InputSource::Line;
    plan.src = static_cast<int>(*request.source);
    switch (*request.source) {
    case InputSource::None: break;
    case InputSource::Mic:
        // The check must precede the copy: it limits the list to 8 channels, or to 2 for a command
        // that takes one pair, before they are written into the setup record.
        checkChannelList(inputs, "--inputs", needs.singleInputPair ? 2 : 8, device.maxInputChannels);
        setup.micCount = static_cast<int32_t>(inputs.size());
        std::copy(inputs.begin(), inputs.end(), setup.micChannels);
        break;
    case InputSource::Line:
        checkChannelList(inputs, "--inputs (line)", 2, device.maxInputChannels);
        // The count can be fixed because the check lets only a list of exactly two through: not
        // empty, even, and at most 2 long. The digital case relies on the same.
        setup.lineCount = 2;
        std::copy(inputs.begin(), inputs.end(), setup.lineChannels);
        break;
    case InputSource::Digital:
    case InputSource::Spdif:
    case InputSource::AesEbu:
        checkChannelList(inputs, "--inputs (digital)", 2, device.maxInputChannels);
        setup.digitalCount = 2;
        std::copy(inputs.begin(), inputs.end(), setup.digitalChannels);
        break;
    }
    // An analog pair is numbered by its place in the list, not by its channels: inputs 5,6,1,2
    // give pair 0 as "in 5-6" and pair 1 as "in 1-2".
    for (size_t k = 0; k + 1 < inputs.size(); k += 2)
        plan.inputs.push_back({digital ? KEMO_CHANS_DIGITAL : static_cast<int>(k / 2), pairLabel("in ", inputs, k)});
}

// For a command that records, planInputs must have run before: the number of input pairs, the
// source and the digital channels are read back from the plan.
void planOutputs(const GenericRequest& request, const GenericDevice& device, const Needs& needs, StreamPlan& plan) {
    const auto& outputs = request.outputs;
    GenericDeviceSetup& setup = plan.setup;
    const bool digital = *request.outKind != OutKind::Analog;
    const int outputChannels = outputChannelsFor(needs, plan.inputs.size());
    // Said before the channel list is checked: without --outputs that list
    // is the default one, made as long as --monitor needs.
    if (needs.monitorInputs && outputChannels > device.maxOutputChannels)
        throw usageError(monitorNeed(needs, plan.inputs.size()) + counted(outputChannels, "channel") + " do not fit " +
                         device.name + ", which has " + counted(device.maxOutputChannels, "output"));
    if (!digital) {
        checkChannelList(outputs, "--outputs", 8, device.maxOutputChannels);
        // The check above leaves 2, 4, 6 or 8 channels, and the dereference relies on there being
        // a destination for each of these counts.
        plan.dest = static_cast<int>(*analogDestinationFor(static_cast<int>(outputs.size())));
        setup.analogOutCount = static_cast<int32_t>(outputs.size());
        std::copy(outputs.begin(), outputs.end(), setup.analogOutChannels);
    } else {
        checkChannelList(outputs, "--outputs (digital)", 2, device.maxOutputChannels);
        plan.dest = *request.outKind == OutKind::Spdif    ? KEMO_DEST_SPDIF
                    : *request.outKind == OutKind::Ac3    ? KEMO_DEST_AC3
                    : *request.outKind == OutKind::AesEbu ? KEMO_DEST_AESEBU
                                                          : KEMO_DEST_DIGITAL;
        // A generic device's digital pair serves both directions.
        const bool digitalIn =
            plan.src == KEMO_SRC_DIGITAL || plan.src == KEMO_SRC_SPDIF || plan.src == KEMO_SRC_AESEBU;
        // The order counts too: 1,2 in and 2,1 out are refused. Input and output share the same
        // setup fields, so without this test the copy below would replace the input channels.
        if (digitalIn && !std::equal(outputs.begin(), outputs.end(), setup.digitalChannels))
            throw usageError(
                "a generic device has one digital pair: --inputs and --outputs must name the same "
                "channels for digital in and out");
        setup.digitalCount = 2;
        std::copy(outputs.begin(), outputs.end(), setup.digitalChannels);
    }
    // Only a list that the user typed has to match exactly. The default one may be longer than
    // needed, as when a single channel gets outputs 1,2.
    if (needs.exactOutputs && !needs.monitorInputs && !request.outputsText.empty() &&
        static_cast<size_t>(outputChannels) != outputs.size())
        throw usageError(mapMismatch(outputChannels, "--outputs " + request.outputsText, outputs.size()));
    if (static_cast<size_t>(outputChannels) > outputs.size())
        throw usageError(monitorNeed(needs, plan.inputs.size()) + counted(outputChannels, "channel") +
                         " do not fit --outputs, which names " + std::to_string(outputs.size()));
    // Rounds up to whole pairs, so 3 channels need 2. Further channels of a longer list stay in
    // the setup record but get no entry in plan.outputs.
    const size_t pairs = static_cast<size_t>((outputChannels + 1) / 2);
    for (size_t k = 0; k / 2 < pairs && k + 1 < outputs.size(); k += 2)
        plan.outputs.push_back({digital ? KEMO_CHANS_DIGITAL : static_cast<int>(k / 2), pairLabel("out ", outputs, k)});
}

}  // namespace

// choice.device must be set, as it is dereferenced without a test. The options are parsed before
// the session is asked for the device, so a wrong option is reported first.
StreamPlan planGenericStream(Session& session, const DeviceChoice& choice, const Needs& needs) {
    GenericRequest request = parseGenericRequest(choice, needs);
    request.device = session.deviceNumber(*choice.device);
    const GenericDevice& device = session.device(request.device);
    StreamPlan plan;
    plan.deviceText = std::string(device.name) + " (device " + std::to_string(request.device) + ")";
    plan.setup.deviceNumber = request.device;
    plan.deviceRate = session.deviceRate(request.device);
    if (!choice.mono.empty()) plan.monoSide = sideByName(choice.mono);
    // Copies at most one byte less than the field holds, so a long name is cut. The last byte is
    // not written and has to be zero already.
    std::strncpy(plan.setup.name, device.name, sizeof plan.setup.name - 1);
    if (request.source) planInputs(request, device, needs, plan);
    if (request.outKind) planOutputs(request, device, needs, plan);
    return plan;
}

}  // namespace kemoasio_tool
