/*
 * Turns the device and channel choices of a command line into an open stream with its input and
 * output pairs. openChoice sends a model to openKnown and a device number to openGeneric; both
 * check the choices against the device, create a DeviceStream, add the pairs to it and open it
 * last, so a bad choice is reported before the stream exists. Needs decides which directions are
 * set up, and an option for a direction the command does not use is refused instead of being
 * ignored.
 */
#include "target.h"

#include <algorithm>
#include <cstring>

#include "channels.h"
#include "errors.h"
#include "models.h"

namespace kemoasio_tool {
namespace {

std::string joinLabels(const std::vector<PairChoice>& pairs) {
    std::string text;
    for (const auto& p : pairs) text += (text.empty() ? "" : ", ") + p.label;
    return text;
}

// Works by label: the source and destination names give the pairs this unit offers, and the
// requested labels are looked up among them.
Opened openKnown(Session& session, const DeviceChoice& choice, const Needs& needs) {
    const ModelInfo& model = modelByKey(choice.model);
    const int index = ASIO_FindKemoDevice(model.id);
    if (index < 0)
        throw ToolError("the " + std::string(model.name) + " is not present ('kemoasio devices' lists what is)");
    // The library's index starts at 0 and the tool's numbers at 1, so index 0 is device 1.
    const GenericDevice& device = session.device(index + 1);
    const ModelLayout layout = modelLayout(model, device);

    Opened opened;
    opened.deviceText = std::string(model.name) + " (device " + std::to_string(index + 1) + ")";
    int src = KEMO_SRC_NONE;
    int dest = KEMO_DEST_NONE;
    std::vector<PairChoice> inPairs;
    std::string inName;
    if (needs.inputs) {
        const Source source = sourceByName(choice.src.empty() ? "mic" : choice.src);
        src = sourceValue(source);
        inName = sourceName(source);
        const auto available = sourcePairs(model, layout, source);
        if (available.empty()) throw usageError("the " + std::string(model.name) + " has no " + inName + " inputs");
        const auto wanted = parsePairList(choice.pairs.empty() ? "1-2" : choice.pairs);
        // A leading all takes each pair the source has; otherwise the pairs keep the order in
        // which they were asked for.
        if (wanted.front() == "all") {
            inPairs = available;
        } else {
            for (const auto& label : wanted) {
                const auto it = std::find_if(available.begin(), available.end(),
                                             [&](const PairChoice& p) { return p.label == label; });
                if (it == available.end())
                    throw usageError("the " + inName + " inputs of the " + model.name + " are the pair" +
                                     (available.size() > 1 ? "s " : " ") + joinLabels(available) + ", not " + label);
                inPairs.push_back(*it);
            }
        }
        // Checked after all has been expanded, so all on a source with several pairs is refused
        // too.
        if (needs.singleInputPair && inPairs.size() != 1) throw usageError("loopback takes one input pair");
    } else if (!choice.src.empty() || !choice.pairs.empty()) {
        throw usageError("--src and --pairs choose inputs, which this command does not record");
    }

    std::vector<PairChoice> outPairs;
    std::string outName;
    if (needs.outputChannels > 0) {
        // One chosen output pair (loopback --out-pair) needs the analog
        // destination that reaches it.
        int outPairIndex = 0;
        if (!choice.outPair.empty()) {
            const auto labels = parsePairList(choice.outPair);
            if (labels.size() != 1 || labels.front() == "all") throw usageError("--out-pair takes one pair, e.g. 3-4");
            // std::stoi stops at the dash, so 3-4 gives 3 and the index (3 - 1) / 2 = 1; 1-2 gives
            // 0.
            outPairIndex = (std::stoi(labels.front()) - 1) / 2;
        }
        // A named destination is taken as it is. Without one, the size comes from both the channel
        // count and the chosen pair: two channels on pair 3-4 ask for max(2, 2 * 1 + 2) = 4
        // channels, as a destination of two would stop short of that pair.
        std::optional<Destination> destination;
        if (!choice.dest.empty())
            destination = destinationByName(choice.dest);
        else
            destination = analogDestinationFor(std::max(needs.outputChannels, 2 * outPairIndex + 2));
        if (!destination)
            throw usageError("no destination takes " + std::to_string(needs.outputChannels) + " channels");
        dest = destinationValue(*destination);
        outName = destinationName(*destination);
        const auto available = destinationPairs(model, layout, *destination);
        if (available.empty())
            throw usageError("the " + std::string(model.name) + " cannot play to " + outName +
                             (*destination == Destination::AesEbu
                                  ? std::string(" (it has no AES/EBU outputs)")
                                  : " (it has " + std::to_string(layout.analogOut.size()) + " analog outputs)"));
        // Rounds up to whole pairs: one or two channels need one pair, three need two.
        const size_t pairsNeeded = static_cast<size_t>((needs.outputChannels + 1) / 2);
        if (!choice.outPair.empty()) {
            if (static_cast<size_t>(outPairIndex) >= available.size())
                throw usageError(outName + " of the " + model.name + " has no pair " + choice.outPair);
            outPairs.push_back(available[static_cast<size_t>(outPairIndex)]);
        } else if (pairsNeeded > available.size()) {
            throw usageError(std::to_string(needs.outputChannels) + " channels do not fit " + outName +
                             ", which takes " + std::to_string(2 * available.size()));
        } else {
            outPairs.assign(available.begin(), available.begin() + static_cast<std::ptrdiff_t>(pairsNeeded));
        }
    } else if (!choice.dest.empty()) {
        throw usageError("--dest chooses outputs, which this command does not play to");
    }
    if (!choice.inputs.empty() || !choice.outputs.empty())
        throw usageError("--inputs and --outputs are for generic devices (--device N); a model takes --src and --dest");

    // The choices are settled from here on. The result carries the stream together with pointers
    // to what addInput and addOutput return, so they travel as one.
    opened.stream = std::make_unique<DeviceStream>(opened.deviceText, src, dest);
    // Labels as the model's panel names them: "mic 1-2", "line", "S/PDIF", "analog 3-4".
    for (const auto& p : inPairs)
        opened.inputs.push_back(
            &opened.stream->addInput(p.chans, src == KEMO_SRC_MIC ? inName + " " + p.label : inName));
    // The range test relies on the constants from ANALOG12 to ANALOG18 holding analog destinations
    // and nothing else.
    const bool analog = dest >= KEMO_DEST_ANALOG12 && dest <= KEMO_DEST_ANALOG18;
    for (const auto& p : outPairs)
        opened.outputs.push_back(&opened.stream->addOutput(p.chans, analog ? "analog " + p.label : outName));
    opened.stream->openKnown(model.id);
    return opened;
}

// Works by plain channel numbers. The same lists fill the setup and the pairs added to the stream,
// so both must keep the same order.
Opened openGeneric(Session& session, const DeviceChoice& choice, const Needs& needs) {
    if (!choice.pairs.empty() || !choice.outPair.empty())
        throw usageError("--pairs and --out-pair are for models; a generic device takes --inputs and --outputs");
    const GenericDevice& device = session.device(choice.device);
    Opened opened;
    opened.deviceText = std::string(device.name) + " (device " + std::to_string(choice.device) + ")";

    // Zeroed, so the counts of unused kinds are 0 and the name copied below, at most one byte
    // short of the array, stays terminated.
    GenericDeviceSetup setup{};
    setup.deviceNumber = choice.device;
    std::strncpy(setup.name, device.name, sizeof setup.name - 1);
    int src = KEMO_SRC_NONE;
    int dest = KEMO_DEST_NONE;
    std::vector<int> inputs;
    std::vector<int> outputs;
    bool digitalIn = false;
    bool digitalOut = false;

    if (needs.inputs) {
        const std::string kind = choice.src.empty() ? "mic" : choice.src;
        inputs = parseChannelList(choice.inputs.empty() ? "1,2" : choice.inputs, "--inputs");
        if (kind == "mic") {
            // The limit is one pair for a command that takes a single input pair, otherwise eight
            // channels. The check stands before the copy, which has no bound of its own.
            checkChannelList(inputs, "--inputs", needs.singleInputPair ? 2 : 8, device.maxInputChannels);
            src = KEMO_SRC_MIC;
            setup.micCount = static_cast<int32_t>(inputs.size());
            std::copy(inputs.begin(), inputs.end(), setup.micChannels);
        } else if (kind == "line") {
            checkChannelList(inputs, "--inputs (line)", 2, device.maxInputChannels);
            src = KEMO_SRC_LINE;
            setup.lineCount = 2;
            std::copy(inputs.begin(), inputs.end(), setup.lineChannels);
        } else if (kind == "digital" || kind == "spdif" || kind == "aesebu") {
            checkChannelList(inputs, "--inputs (digital)", 2, device.maxInputChannels);
            src = kind == "spdif" ? KEMO_SRC_SPDIF : kind == "aesebu" ? KEMO_SRC_AESEBU : KEMO_SRC_DIGITAL;
            digitalIn = true;
            setup.digitalCount = 2;
            std::copy(inputs.begin(), inputs.end(), setup.digitalChannels);
        } else {
            throw usageError("unknown source '" + kind + "' for a generic device (sources: mic, line, digital)");
        }
    } else if (!choice.src.empty() || !choice.inputs.empty()) {
        throw usageError("--src and --inputs choose inputs, which this command does not record");
    }

    if (needs.outputChannels > 0) {
        const std::string kind = choice.dest.empty() ? "analog" : choice.dest;
        std::string defaultList;
        // The default names the first channels, at least two because outputs are added in pairs:
        // one channel gives 1,2 and six give 1,2,3,4,5,6.
        for (int c = 1; c <= std::max(2, needs.outputChannels); ++c)
            defaultList += (c > 1 ? "," : "") + std::to_string(c);
        outputs = parseChannelList(choice.outputs.empty() ? defaultList : choice.outputs, "--outputs");
        // A name that begins with analog1 is taken as analog too. The destination follows from how
        // many outputs are listed, not from the name.
        if (kind == "analog" || kind.rfind("analog1", 0) == 0) {
            checkChannelList(outputs, "--outputs", 8, device.maxOutputChannels);
            const auto destination = analogDestinationFor(static_cast<int>(outputs.size()));
            dest = destinationValue(*destination);
            setup.analogOutCount = static_cast<int32_t>(outputs.size());
            std::copy(outputs.begin(), outputs.end(), setup.analogOutChannels);
        } else if (kind == "digital" || kind == "spdif" || kind == "ac3" || kind == "aesebu") {
            checkChannelList(outputs, "--outputs (digital)", 2, device.maxOutputChannels);
            dest = kind == "spdif"    ? KEMO_DEST_SPDIF
                   : kind == "ac3"    ? KEMO_DEST_AC3
                   : kind == "aesebu" ? KEMO_DEST_AESEBU
                                      : KEMO_DEST_DIGITAL;
            digitalOut = true;
            // A generic device's digital pair serves both directions.
            if (digitalIn && !std::equal(inputs.begin(), inputs.end(), outputs.begin()))
                throw usageError(
                    "a generic device has one digital pair: --inputs and --outputs must name the same "
                    "channels for digital in and out");
            // Input and output write the same digital fields, which is why differing lists were
            // refused above. The order counts as well: 3,4 does not match 4,3.
            setup.digitalCount = 2;
            std::copy(outputs.begin(), outputs.end(), setup.digitalChannels);
        } else {
            throw usageError("unknown destination '" + kind + "' for a generic device (destinations: analog, digital)");
        }
        // More outputs than channels are allowed; spare pairs stay in the setup but are not added
        // to the stream below.
        if (static_cast<size_t>(needs.outputChannels) > outputs.size())
            throw usageError(std::to_string(needs.outputChannels) + " channels do not fit --outputs, which names " +
                             std::to_string(outputs.size()));
    } else if (!choice.dest.empty() || !choice.outputs.empty()) {
        throw usageError("--dest and --outputs choose outputs, which this command does not play to");
    }

    opened.stream = std::make_unique<DeviceStream>(opened.deviceText, src, dest);
    // Testing k + 1 against the size lets an empty list, when nothing is recorded, end the loop at
    // once without an unsigned underflow. For non-digital inputs chans is the position in the
    // list, while the label shows the real channels: 5,6,1,2 gives pair 0 as "in 5-6" and pair 1
    // as "in 1-2".
    for (size_t k = 0; k + 1 < inputs.size(); k += 2) {
        const int chans = digitalIn ? KEMO_CHANS_DIGITAL : static_cast<int>(k / 2);
        opened.inputs.push_back(
            &opened.stream->addInput(chans, "in " + std::to_string(inputs[k]) + "-" + std::to_string(inputs[k + 1])));
    }
    const size_t outPairs = static_cast<size_t>((needs.outputChannels + 1) / 2);
    // Stops at the pairs the command needs: two channels with outputs 1,2,3,4 add only "out 1-2".
    for (size_t k = 0; k / 2 < outPairs && k + 1 < outputs.size(); k += 2) {
        const int chans = digitalOut ? KEMO_CHANS_DIGITAL : static_cast<int>(k / 2);
        opened.outputs.push_back(&opened.stream->addOutput(
            chans, "out " + std::to_string(outputs[k]) + "-" + std::to_string(outputs[k + 1])));
    }
    opened.stream->openGeneric(setup);
    return opened;
}

}  // namespace

// A device of -1 means that none was given. Other values, 0 included, go to openGeneric, where
// Session::device refuses numbers outside its range.
Opened openChoice(Session& session, const DeviceChoice& choice, const Needs& needs) {
    if (!choice.model.empty() && choice.device != -1) throw usageError("choose either --model or --device, not both");
    if (!choice.model.empty()) {
        modelByKey(choice.model);  // an unknown name is a usage error before anything else
        return openKnown(session, choice, needs);
    }
    if (choice.device != -1) return openGeneric(session, choice, needs);
    throw usageError("name the device: --model MODEL (" + modelKeys() +
                     ") or --device N ('kemoasio devices' lists them)");
}

}  // namespace kemoasio_tool
