#include "device/models.h"

#include <algorithm>
#include <cstring>

#include "base/errors.h"

namespace kemoasio_tool {

const std::vector<ModelInfo>& knownModels() {
    static const std::vector<ModelInfo> models = {
        {"traveler", KEMO_DEVICE_TRAVELER, "MOTU Traveler", 8, true},
        {"travelermk3", KEMO_DEVICE_TRAVELER_MK3, "MOTU TravelerMK3", 8, true},
        {"4pre", KEMO_DEVICE_4PRE, "MOTU 4Pre", 8, false},
        // The Fast Track Ultra's open refuses analog outputs 7-8.
        {"ftu", KEMO_DEVICE_FTU, "M-Audio Fast Track Ultra", 6, false},
        {"usbpre", KEMO_DEVICE_USBPRE, "Sound Devices USBPre", 2, false},
        {"usbpre2", KEMO_DEVICE_USBPRE2, "Sound Devices USBPre2", 2, false},
    };
    return models;
}

std::string modelKeys() {
    std::string keys;
    for (const auto& m : knownModels()) {
        if (!keys.empty()) keys += ", ";
        keys += m.key;
    }
    return keys;
}

const ModelInfo& modelByKey(const std::string& key) {
    for (const auto& m : knownModels())
        if (key == m.key) return m;
    throw usageError("unknown model '" + key + "' (known models: " + modelKeys() + ")");
}

namespace {

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

int inputCount(const GenericDevice& device) { return std::clamp(device.maxInputChannels, 0, 32); }

// The first input channel whose name carries the prefix, for MOTU drivers
// that put several interfaces on one device; 0 when none does.
int firstWithPrefix(const GenericDevice& device, const char* prefix) {
    for (int c = 0; c < inputCount(device); ++c)
        if (startsWith(device.inputChannelNames[c], prefix)) return c;
    return 0;
}

// MOTU drivers name the channels of each interface with its prefix
// ("Traveler:", "Traveler mk3:", "4pre:") when they carry several.
bool motuPrefixed(const GenericDevice& device) {
    if (inputCount(device) == 0) return false;
    const char* first = device.inputChannelNames[0];
    return startsWith(first, "Traveler:") || startsWith(first, "Traveler mk3:") || startsWith(first, "4pre:");
}

std::vector<int> run(int first, int count) {
    std::vector<int> channels;
    for (int i = 0; i < count; ++i) channels.push_back(first + i);
    return channels;
}

// The Traveler and the TravelerMK3 lay out their inputs alike from their first channel.
ModelLayout travelerLayout(int c) { return {run(c, 4), run(c + 4, 2), run(c + 10, 2), run(c + 8, 2), {}}; }

ModelLayout fourPreLayout(const GenericDevice& device) {
    if (motuPrefixed(device)) {
        const int c = firstWithPrefix(device, "4pre:");
        return {run(c, 4), run(c, 2), run(c + 4, 2), {}, {}};
    }
    const char* first = inputCount(device) > 0 ? device.inputChannelNames[0] : "";
    // Without prefixes the name of channel 0 tells the order of the first four inputs.
    if (std::strcmp(first, "Mic/Guitar 1") == 0) return {{2, 3, 0, 1}, {0, 1}, {4, 5}, {}, {}};
    return {run(0, 4), {2, 3}, {4, 5}, {}, {}};
}

}  // namespace

ModelLayout modelLayout(const ModelInfo& model, const GenericDevice& device) {
    ModelLayout layout;
    switch (model.id) {
    case KEMO_DEVICE_TRAVELER:
        layout = travelerLayout(motuPrefixed(device) ? firstWithPrefix(device, "Traveler:") : 0);
        break;
    case KEMO_DEVICE_TRAVELER_MK3:
        layout = travelerLayout(motuPrefixed(device) ? firstWithPrefix(device, "Traveler mk3:") : 0);
        break;
    case KEMO_DEVICE_4PRE: layout = fourPreLayout(device); break;
    case KEMO_DEVICE_FTU: layout = {run(0, 4), run(4, 2), run(6, 2), {}, {}}; break;
    default: layout = {run(0, 2), run(0, 2), run(0, 2), {}, {}}; break;  // USBPre, USBPre2
    }
    const int outputs = std::min(model.maxAnalogOutputs, std::clamp(device.maxOutputChannels, 0, 32));
    layout.analogOut = run(0, outputs - outputs % 2);
    return layout;
}

InputSource sourceByName(const std::string& name) {
    if (name == "mic") return InputSource::Mic;
    if (name == "line") return InputSource::Line;
    if (name == "spdif") return InputSource::Spdif;
    if (name == "aesebu") return InputSource::AesEbu;
    throw usageError("unknown source '" + name + "' (sources: mic, line, spdif, aesebu)");
}

OutputDestination destinationByName(const std::string& name) {
    if (name == "analog12") return OutputDestination::Analog12;
    if (name == "analog14") return OutputDestination::Analog14;
    if (name == "analog16") return OutputDestination::Analog16;
    if (name == "analog18") return OutputDestination::Analog18;
    if (name == "spdif") return OutputDestination::Spdif;
    if (name == "ac3") return OutputDestination::Ac3;
    if (name == "aesebu") return OutputDestination::AesEbu;
    throw usageError("unknown destination '" + name +
                     "' (destinations: analog12, analog14, analog16, analog18, spdif, ac3, aesebu)");
}

const char* sourceName(InputSource source) {
    switch (source) {
    case InputSource::Mic: return "mic";
    case InputSource::Line: return "line";
    case InputSource::Spdif: return "S/PDIF";
    case InputSource::AesEbu: return "AES/EBU";
    case InputSource::None:
    case InputSource::Digital: break;
    }
    return "?";
}

const char* destinationName(OutputDestination destination) {
    switch (destination) {
    case OutputDestination::Analog12: return "analog 1-2";
    case OutputDestination::Analog14: return "analog 1-4";
    case OutputDestination::Analog16: return "analog 1-6";
    case OutputDestination::Analog18: return "analog 1-8";
    case OutputDestination::Spdif: return "S/PDIF";
    case OutputDestination::Ac3: return "S/PDIF (AC3)";
    case OutputDestination::AesEbu: return "AES/EBU";
    case OutputDestination::None:
    case OutputDestination::Digital: break;
    }
    return "?";
}

namespace {

std::string pairLabel(int first) { return std::to_string(first) + "-" + std::to_string(first + 1); }

}  // namespace

std::vector<PairChoice> sourcePairs(const ModelInfo& model, const ModelLayout& layout, InputSource source) {
    switch (source) {
    case InputSource::Mic: {
        // A known model's microphone stream serves its first two pairs.
        std::vector<PairChoice> pairs;
        for (size_t k = 0; k + 1 < layout.mic.size() && k < 4; k += 2)
            pairs.push_back(
                {static_cast<int>(k / 2), pairLabel(static_cast<int>(k) + 1), {layout.mic[k], layout.mic[k + 1]}});
        return pairs;
    }
    case InputSource::Line: return {{KEMO_CHANS_ANALOG12, "1-2", layout.line}};
    case InputSource::Spdif: return {{KEMO_CHANS_SPDIF, "1-2", layout.spdif}};
    case InputSource::AesEbu:
        if (!model.hasAesEbu) return {};
        return {{KEMO_CHANS_AESEBU, "1-2", layout.aesebu}};
    case InputSource::None:
    case InputSource::Digital: break;
    }
    return {};
}

std::vector<PairChoice> destinationPairs(const ModelInfo& model, const ModelLayout& layout,
                                         OutputDestination destination) {
    int analogPairs = 0;
    switch (destination) {
    case OutputDestination::Analog12: analogPairs = 1; break;
    case OutputDestination::Analog14: analogPairs = 2; break;
    case OutputDestination::Analog16: analogPairs = 3; break;
    case OutputDestination::Analog18: analogPairs = 4; break;
    case OutputDestination::Spdif: return {{KEMO_CHANS_SPDIF, "1-2", layout.spdif}};
    case OutputDestination::Ac3: return {{KEMO_CHANS_AC3, "1-2", layout.spdif}};
    case OutputDestination::AesEbu:
        if (!model.hasAesEbu) return {};
        return {{KEMO_CHANS_AESEBU, "1-2", layout.aesebu}};
    case OutputDestination::None:
    case OutputDestination::Digital: return {};
    }
    std::vector<PairChoice> pairs;
    if (2 * analogPairs > static_cast<int>(layout.analogOut.size())) return pairs;
    for (int k = 0; k < analogPairs; ++k) pairs.push_back({k, pairLabel(2 * k + 1), {2 * k, 2 * k + 1}});
    return pairs;
}

std::optional<OutputDestination> analogDestinationFor(int channels) {
    if (channels <= 2) return OutputDestination::Analog12;
    if (channels <= 4) return OutputDestination::Analog14;
    if (channels <= 6) return OutputDestination::Analog16;
    if (channels <= 8) return OutputDestination::Analog18;
    return std::nullopt;
}

}  // namespace kemoasio_tool
