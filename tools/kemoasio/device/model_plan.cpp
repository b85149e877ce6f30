// The plan of a stream on a known model: its source and pairs, its
// destination and the pairs the command plays to.
#include <algorithm>

#include "base/errors.h"
#include "device/channels.h"
#include "device/models.h"
#include "device/target_plan.h"

namespace kemoasio_tool {
namespace {

// What the options ask for, before the device is looked at.
struct ModelRequest {
    // Not owned: it points at what modelByKey returned, which has to outlive the request.
    const ModelInfo* model;
    std::optional<InputSource> source;             // set when the command records
    std::vector<std::string> pairLabels;           // "1-2", "3-4", or {"all"}
    std::optional<OutputDestination> destination;  // --dest, when given
    std::optional<int> outPairIndex;               // --out-pair as a 0-based pair number
    std::string outPairText;
};

ModelRequest parseModelRequest(const DeviceChoice& choice, const Needs& needs) {
    // Filled by position, so the values must follow the order of the fields; source, labels,
    // destination and pair index start empty.
    ModelRequest request{&modelByKey(choice.model), {}, {}, {}, {}, choice.outPair};
    if (!choice.inputs.empty() || !choice.outputs.empty())
        throw usageError("--inputs and --outputs are for generic devices (--device N); a model takes --src and --dest");
    if (needs.inputs) {
        request.source = sourceByName(choice.src.empty() ? "mic" : choice.src);
        request.pairLabels = parsePairList(choice.pairs.empty() ? "1-2" : choice.pairs);
    } else if (!choice.src.empty() || !choice.pairs.empty()) {
        throw usageError("--src and --pairs choose inputs, which this command does not record");
    }
    if (needs.outputChannels > 0 || needs.monitorInputs) {
        if (!choice.dest.empty()) request.destination = destinationByName(choice.dest);
        if (!choice.outPair.empty()) {
            const auto labels = parsePairList(choice.outPair);
            if (labels.size() != 1 || labels.front() == "all") throw usageError("--out-pair takes one pair, e.g. 3-4");
            // stoi stops at the dash: "3-4" gives 3 and index 1, "7-8" gives 7 and index 3.
            // parsePairList has already made sure that the text starts with an odd number.
            request.outPairIndex = (std::stoi(labels.front()) - 1) / 2;
        }
    } else if (!choice.dest.empty()) {
        throw usageError("--dest chooses outputs, which this command does not play to");
    }
    return request;
}

std::string joinLabels(const std::vector<PairChoice>& pairs) {
    std::string text;
    for (const auto& p : pairs) {
        if (!text.empty()) text += ", ";
        text += p.label;
    }
    return text;
}

// Wording for error messages: one pair reads "the pair 1-2", two read "the pairs 1-2, 3-4".
std::string thePairs(const std::vector<PairChoice>& pairs) {
    return std::string(pairs.size() > 1 ? "the pairs " : "the pair ") + joinLabels(pairs);
}

void planInputs(const ModelRequest& request, const ModelLayout& layout, const Needs& needs, StreamPlan& plan) {
    const ModelInfo& model = *request.model;
    const InputSource source = *request.source;
    plan.src = static_cast<int>(source);
    const std::string inName = sourceName(source);
    const auto available = sourcePairs(model, layout, source);
    if (available.empty()) throw usageError("the " + std::string(model.name) + " has no " + inName + " inputs");
    std::vector<PairChoice> chosen;
    // parsePairList returns "all" only by itself and never returns an empty list, so looking at
    // the first label is enough.
    if (request.pairLabels.front() == "all") {
        chosen = available;
    } else {
        for (const auto& label : request.pairLabels) {
            // Labels are compared as text, and the chosen pairs keep the order in which they were
            // typed, not the order of the device.
            const auto it =
                std::find_if(available.begin(), available.end(), [&](const PairChoice& p) { return p.label == label; });
            if (it == available.end())
                throw usageError("the " + inName + " inputs of the " + model.name + " are " + thePairs(available) +
                                 ", not " + label);
            chosen.push_back(*it);
        }
    }
    // Counted after "all" has been expanded, so "all" is accepted for a source that has a single
    // pair.
    if (needs.singleInputPair && chosen.size() != 1) throw usageError("loopback takes one input pair");
    // Labels as the model's panel names them: "mic 1-2", "line", "S/PDIF".
    for (const auto& p : chosen)
        plan.inputs.push_back({p.chans, source == InputSource::Mic ? inName + " " + p.label : inName});
}

// For a command that records, planInputs must have run before, because the number of planned input
// pairs goes into the number of output channels.
void planOutputs(const ModelRequest& request, const ModelLayout& layout, const Needs& needs, StreamPlan& plan) {
    const ModelInfo& model = *request.model;
    // Without --out-pair the index 0 only serves to ask for at least one pair below; tests of the
    // optional itself tell this from a typed 1-2.
    const int outPairIndex = request.outPairIndex.value_or(0);
    const int outputChannels = outputChannelsFor(needs, plan.inputs.size());
    // One chosen output pair (loopback --out-pair) needs the analog
    // destination that reaches it.
    std::optional<OutputDestination> destination = request.destination;
    if (!destination) {
        // Index 1 needs outputs 3 and 4: on a model with 2 analog outputs, 2 * (1 + 1) = 4 is too
        // many, and the message offers 1-2. With --dest given, the pair is checked against that
        // destination's own pairs further down instead.
        if (request.outPairIndex && 2 * (outPairIndex + 1) > static_cast<int>(layout.analogOut.size())) {
            std::vector<PairChoice> all;
            for (int k = 0; 2 * k + 1 < static_cast<int>(layout.analogOut.size()); ++k)
                all.push_back({k, std::to_string(2 * k + 1) + "-" + std::to_string(2 * k + 2), {}});
            throw usageError("the analog outputs of the " + std::string(model.name) + " are " + thePairs(all) +
                             ", not " + request.outPairText);
        }
        // The destination must hold all channels and also reach the end of the chosen pair: 2
        // channels on pair index 1 give max(2, 4) = 4.
        destination = analogDestinationFor(std::max(outputChannels, 2 * outPairIndex + 2));
    }
    if (!destination)
        throw usageError(monitorNeed(needs, plan.inputs.size()) + "no destination takes " +
                         counted(outputChannels, "channel"));
    plan.dest = static_cast<int>(*destination);
    const std::string outName = destinationName(*destination);
    const auto available = destinationPairs(model, layout, *destination);
    if (available.empty())
        throw usageError("the " + std::string(model.name) + " cannot play to " + outName +
                         (*destination == OutputDestination::AesEbu
                              ? std::string(" (it has no AES/EBU outputs)")
                              : " (it has " + std::to_string(layout.analogOut.size()) + " analog outputs)"));
    std::vector<PairChoice> chosen;
    // Rounds up, so 3 channels take 2 pairs.
    const size_t pairsNeeded = static_cast<size_t>((outputChannels + 1) / 2);
    if (request.outPairIndex) {
        if (static_cast<size_t>(outPairIndex) >= available.size())
            throw usageError(outName + " of the " + model.name + " has no pair " + request.outPairText + " (it has " +
                             thePairs(available) + ")");
        // --out-pair selects this one pair, whatever number of pairs the channels would need.
        chosen.push_back(available[static_cast<size_t>(outPairIndex)]);
    } else if (pairsNeeded > available.size()) {
        throw usageError(monitorNeed(needs, plan.inputs.size()) + counted(outputChannels, "channel") + " do not fit " +
                         outName + ", which takes " + std::to_string(2 * available.size()));
    } else if (needs.exactOutputs && !needs.monitorInputs && request.destination &&
               2 * available.size() != static_cast<size_t>(outputChannels)) {
        // Reached only with --dest: a typed destination must have exactly as many channels as are
        // played, while one picked above was already chosen by the channel count.
        throw usageError(mapMismatch(outputChannels, outName, 2 * available.size()));
    } else {
        // Takes the first pairs in order; the size test above keeps the range inside available.
        chosen.assign(available.begin(), available.begin() + static_cast<std::ptrdiff_t>(pairsNeeded));
    }
    // A range test, which relies on the analog destinations having consecutive values.
    const bool analog = plan.dest >= KEMO_DEST_ANALOG12 && plan.dest <= KEMO_DEST_ANALOG18;
    for (const auto& p : chosen) plan.outputs.push_back({p.chans, analog ? "analog " + p.label : outName});
}

}  // namespace

StreamPlan planModelStream(Session& session, const DeviceChoice& choice, const Needs& needs) {
    // Parsed before the device is looked up, so a wrong option is reported even when the model is
    // not connected.
    const ModelRequest request = parseModelRequest(choice, needs);
    const ModelInfo& model = *request.model;
    // Counts from 0 and is negative when the model is absent; the session's device numbers count
    // from 1, hence the index + 1 below.
    const int index = ASIO_FindKemoDevice(model.id);
    if (index < 0)
        throw ToolError("the " + std::string(model.name) + " is not present ('kemoasio devices' lists what is)");
    const ModelLayout layout = modelLayout(model, session.device(index + 1));

    StreamPlan plan;
    // A model is recorded in the plan by its id; the setup record is not filled here, unlike in
    // the plan of a generic device.
    plan.modelId = model.id;
    plan.deviceText = std::string(model.name) + " (device " + std::to_string(index + 1) + ")";
    plan.deviceRate = session.deviceRate(index + 1);
    // The side applies to the whole plan, so one --mono choice covers all the input pairs that
    // planInputs adds.
    if (!choice.mono.empty()) plan.monoSide = sideByName(choice.mono);
    if (request.source) planInputs(request, layout, needs, plan);
    if (needs.outputChannels > 0 || needs.monitorInputs) planOutputs(request, layout, needs, plan);
    return plan;
}

}  // namespace kemoasio_tool
