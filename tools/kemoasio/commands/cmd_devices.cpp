// kemoasio devices: every device with its channels, and the known models found.
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/tool_output.h"
#include "commands/commands.h"
#include "commands/summary_json.h"
#include "device/models.h"
#include "device/session.h"
#include "device/streams.h"

namespace kemoasio_tool {
namespace {

// Lists what one session sees, either as text or as a JSON document. The known models are matched
// to devices once, up front, and the same matches feed whichever printer is chosen. Device indexes
// and layout channels count from 0 inside and are shifted to count from 1 on the way out, so the
// printed numbers can be given back to --device. Both printers stop at the listed devices and at
// the channels that have names, while still giving the full counts the library reported.
std::vector<int> oneBased(const std::vector<int>& channels) {
    std::vector<int> numbers;
    for (int c : channels) numbers.push_back(c + 1);
    return numbers;
}

// "1-4" for a run, "3, 4, 1, 2" otherwise.
std::string channelText(const std::vector<int>& numbers) {
    // A single number does not count as a run, so {5} prints "5" and not "5-5"; an empty list
    // gives empty text.
    bool consecutive = numbers.size() > 1;
    // Each number must be exactly one above the one before it. {1, 2, 3, 4} gives "1-4", while {1,
    // 3} or a repeated number falls through to the comma list.
    for (size_t i = 1; i < numbers.size(); ++i) consecutive = consecutive && numbers[i] == numbers[i - 1] + 1;
    if (consecutive) return std::to_string(numbers.front()) + "-" + std::to_string(numbers.back());
    std::string text;
    for (int n : numbers) text += (text.empty() ? "" : ", ") + std::to_string(n);
    return text;
}

// Ties a known model to the device it was found on. The model pointer is also its identity: both
// printers compare it with the addresses of the entries in knownModels(), so that function has to
// hand out the same lasting objects on every call.
struct Found {
    const ModelInfo* model;
    int device;  // 1-based
    ModelLayout layout;
};

std::vector<Found> findModels(Session& session) {
    std::vector<Found> found;
    for (const auto& model : knownModels()) {
        const int index = ASIO_FindKemoDevice(model.id);
        // A device can be found and still lie beyond the listed ones. Skipping it keeps
        // devices[index] below within the listed range, and the model is then shown as not
        // present.
        if (index < 0 || index >= session.listedDevices()) continue;
        // The index is stored plus one but used as it is for the array: index 0 becomes device 1.
        found.push_back({&model, index + 1, modelLayout(model, session.devices().devices[index])});
    }
    return found;
}

// Brings a reported count into 0 to 32, the range of channels that have names, so the loops over
// the name arrays stay inside it: -1 becomes 0, and 40 becomes 32.
int channelCount(int reported) { return reported < 0 ? 0 : (reported > 32 ? 32 : reported); }

void printText(Session& session, const std::vector<Found>& found) {
    const GenericDeviceInfo& info = session.devices();
    // The library may count more devices than it lists. The loop below runs to this smaller
    // number, and the heading mentions the difference.
    const int listed = session.listedDevices();
    output("%d device%s", info.deviceCount, info.deviceCount == 1 ? "" : "s");
    if (info.deviceCount > listed) output(" (the first %d are listed)", listed);
    output("\n");
    if (listed > 0) output("(numbered from 1: --device N, and deviceNumber in the generic setup record)\n");
    if (listed == 0)
        output(
            "No audio device was found. Without hardware, the virtual drivers stand in for one: "
            "kemoasio devices --virtual ftu (or another preset, see kemoasio help devices).\n");
    for (int d = 0; d < listed; ++d) {
        const GenericDevice& dev = info.devices[d];
        output("\nDevice %d: %s (%d inputs, %d outputs)\n", d + 1, dev.name, dev.maxInputChannels,
               dev.maxOutputChannels);
        // deviceRate takes the number counted from 1. A rate of 0 or below prints no line about
        // the current rate.
        const double rate = session.deviceRate(d + 1);
        if (rate > 0)
            output("  runs at %.0f Hz now%s\n", rate,
                   rate == kSampleRate ? "" : ": the library cannot stream on it until it runs at 48000 Hz");
        // Every stream the library opens runs so, whatever the device offers.
        output("  stream %d Hz, %d-frame buffers (%.1f ms), inputs 32-bit integer, outputs 16-bit integer\n",
               kSampleRate, kFramesPerBuffer, 1000.0 * kFramesPerBuffer / kSampleRate);
        const int ins = channelCount(dev.maxInputChannels);
        const int outs = channelCount(dev.maxOutputChannels);
        // Runs to the larger of the two counts, and the shorter side is left blank: 8 inputs and 2
        // outputs give 8 rows, with outputs on the first two.
        for (int c = 0; c < ins || c < outs; ++c) {
            if (c < ins)
                output("  in  %2d %-32s", c + 1, dev.inputChannelNames[c]);
            else
                output("  %40s", "");
            if (c < outs) output("  out %2d %s", c + 1, dev.outputChannelNames[c]);
            output("\n");
        }
        // The library names the first 32 channels of a direction.
        std::string cut;
        // Filled only when channels were held back: 40 inputs and 8 outputs give "32 of 40
        // inputs", and the "and" joins the parts when both directions were cut.
        if (dev.maxInputChannels > ins)
            cut = std::to_string(ins) + " of " + std::to_string(dev.maxInputChannels) + " inputs";
        if (dev.maxOutputChannels > outs)
            cut += (cut.empty() ? "" : " and ") + std::to_string(outs) + " of " +
                   std::to_string(dev.maxOutputChannels) + " outputs";
        if (!cut.empty()) output("  (%s shown)\n", cut.c_str());
        for (const auto& f : found) {
            // f.device counts from 1 and d from 0. The scan does not stop at a match, so a device
            // that several models were matched to gets a block for each.
            if (f.device != d + 1) continue;
            output("  Recognised as %s (--model %s):\n", f.model->name, f.model->key);
            output("    mic      inputs %s\n", channelText(oneBased(f.layout.mic)).c_str());
            output("    line     inputs %s\n", channelText(oneBased(f.layout.line)).c_str());
            output("    S/PDIF   inputs and outputs %s\n", channelText(oneBased(f.layout.spdif)).c_str());
            // The text leaves out AES/EBU for models without it, whereas the JSON has the aesebu
            // key for every model found.
            if (f.model->hasAesEbu)
                output("    AES/EBU  inputs and outputs %s\n", channelText(oneBased(f.layout.aesebu)).c_str());
            if (!f.layout.analogOut.empty())
                output("    analog   outputs %s\n", channelText(oneBased(f.layout.analogOut)).c_str());
        }
    }
    output("\nKnown models:\n");
    for (const auto& model : knownModels()) {
        std::string where = "not present";
        // Compares addresses, not names; this works because findModels stored pointers to these
        // same entries.
        for (const auto& f : found)
            if (f.model == &model) where = "device " + std::to_string(f.device);
        output("  %-12s %-26s %s\n", model.key, model.name, where.c_str());
    }
}

void printJson(Session& session, const std::vector<Found>& found) {
    const GenericDeviceInfo& info = session.devices();
    nlohmann::json devices = nlohmann::json::array();
    for (int d = 0; d < session.listedDevices(); ++d) {
        const GenericDevice& dev = info.devices[d];
        nlohmann::json inputs = nlohmann::json::array();
        nlohmann::json outputs = nlohmann::json::array();
        // The name arrays stop at 32 entries while inputChannels and outputChannels carry the
        // reported counts, so a reader must not take the count as the length of the array.
        for (int c = 0; c < channelCount(dev.maxInputChannels); ++c) inputs.push_back(dev.inputChannelNames[c]);
        for (int c = 0; c < channelCount(dev.maxOutputChannels); ++c) outputs.push_back(dev.outputChannelNames[c]);
        // sampleRate is rounded for display but canStream compares the exact rate: 47999.9 Hz
        // would be written as 48000 with canStream false.
        devices.push_back({{"number", d + 1},
                           {"name", dev.name},
                           {"inputChannels", dev.maxInputChannels},
                           {"outputChannels", dev.maxOutputChannels},
                           {"inputs", inputs},
                           {"outputs", outputs},
                           {"sampleRate", std::lround(session.deviceRate(d + 1))},
                           {"canStream", session.deviceRate(d + 1) == kSampleRate},
                           {"streamSampleRate", kSampleRate},
                           {"framesPerBuffer", kFramesPerBuffer},
                           {"inputFormat", "int32"},
                           {"outputFormat", "int16"}});
    }
    nlohmann::json models = nlohmann::json::array();
    for (const auto& model : knownModels()) {
        // Every known model gets an entry. The device number and the channel lists are added only
        // on a match, so a reader has to look at "present" before using them.
        nlohmann::json entry = {{"model", model.key}, {"name", model.name}, {"present", false}};
        for (const auto& f : found) {
            if (f.model != &model) continue;
            entry["present"] = true;
            entry["device"] = f.device;
            entry["mic"] = oneBased(f.layout.mic);
            entry["line"] = oneBased(f.layout.line);
            entry["spdif"] = oneBased(f.layout.spdif);
            entry["aesebu"] = oneBased(f.layout.aesebu);
            entry["analogOutputs"] = oneBased(f.layout.analogOut);
        }
        models.push_back(entry);
    }
    // deviceCount is the library's full count and can be larger than the length of the devices
    // array.
    const nlohmann::json all = {{"deviceCount", info.deviceCount}, {"devices", devices}, {"models", models}};
    printDocument(all);
}

// The session has to outlive the printers, which read the device list through it. Finding no
// device is not an error: the result is still 0.
int runDevices(const SessionOptions& options, bool json) {
    Session session(options);
    const auto found = findModels(session);
    if (json)
        printJson(session, found);
    else
        printText(session, found);
    return 0;
}

}  // namespace

Subcommand addDevicesCommand(CLI::App& app) {
    // The flag is written during parsing, after addDevicesCommand has returned, so it lives in a
    // shared pointer that the returned lambda also holds.
    auto json = std::make_shared<bool>(false);
    CLI::App* command = app.add_subcommand("devices",
                                           "List every device: its channels, the stream settings (rate, buffer size, "
                                           "sample formats), and the known models found");
    command->add_flag("--json", *json, "Print the list as JSON");
    return {command, [json](const SessionOptions& session) { return runDevices(session, *json); }};
}

}  // namespace kemoasio_tool
