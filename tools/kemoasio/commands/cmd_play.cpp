// kemoasio play: an audio file (or stdin) to a destination's pairs.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/report.h"
#include "cli/command_options.h"
#include "commands/commands.h"
#include "commands/summary_json.h"
#include "device/channels.h"
#include "device/models.h"
#include "engine/engine.h"
#include "engine/progress.h"
#include "engine/stop_signal.h"
#include "files/feeders.h"

namespace kemoasio_tool {
namespace {

// Registers the play subcommand and runs it: the command line is parsed into one shared options
// object, which the handler reads when it is called with the session options. A run then goes
// file, channel map, device, ports, streams: the map's size sets how many output channels are
// asked for, and each output port pulls its own pair of the file through a callback. Afterwards
// the counts left in the ports become either lines of text or one JSON document, and both ways end
// with the same exit status.
struct PlayOptions {
    SessionOptions session;
    DeviceChoice device;
    std::string file;
    double gainDb = 0;  // --gain
    bool json = false;  // --json: the summary as one document on stdout instead of lines
    std::string map;    // --map: the file channel of each output channel; empty for the default
};

// --json: the summary as one document.
void printRunJson(const AudioReader& file, const Opened& opened, const std::vector<int>& map,
                  std::vector<OutputPort>& outputs, const RunResult& result) {
    nlohmann::json played = nlohmann::json::array();
    long long underruns = 0;
    long long clips = 0;
    // k is the port's index and also the pair's place in the map, so outputs must stay in the
    // order in which runPlay built them.
    for (size_t k = 0; k < outputs.size(); ++k) {
        OutputPort& port = outputs[k];
        const int64_t frames = framesPlayed(port);
        played.push_back({{"pair", port.record->label()},
                          {"fileChannels", pairSources(map, k)},
                          {"frames", frames},
                          {"seconds", static_cast<double>(frames) / kSampleRate},
                          {"peaksDbfs", peaksJson(port.peak)},
                          {"underruns", port.underruns},
                          {"clips", port.clips}});
        underruns += port.underruns, clips += port.clips;
    }
    // The file is null for stdin, which has no path; the underruns and clips at this level are the
    // sums over the pairs.
    printDocument({{"device", opened.deviceText},
                   {"file", file.path() == "-" ? nlohmann::json() : nlohmann::json(file.path())},
                   {"conversion", file.conversion()},
                   {"stoppedBy", stopJson(result.interrupted)},
                   {"seconds", result.seconds},
                   {"played", played},
                   {"underruns", underruns},
                   {"clips", clips}});
}

int runPlay(const PlayOptions& options) {
    if (!options.device.model.empty()) modelByKey(options.device.model);
    AudioReader file(options.file);
    // Worked out before the device is opened, because the map's size goes into the needs below.
    const std::vector<int> map = channelMapFor(options.map, file.channels(), file.path());

    Session session(options.session);
    Needs needs;
    needs.outputChannels = static_cast<int>(map.size());
    // Only a map given with --map makes the outputs exact; the default map leaves this unset.
    needs.exactOutputs = !options.map.empty();
    Opened opened = openChoice(session, options.device, needs);

    FilePairs pairs(file, map);
    // Stays empty: runStreams takes both directions, and play records nothing.
    std::vector<InputPort> inputs;
    std::vector<OutputPort> outputs;
    for (size_t k = 0; k < opened.outputs.size(); ++k) {
        OutputPort port{opened.outputs[k], nullptr, gainFactor(options.gainDb)};
        // k is copied, as the loop goes on changing it; pairs is held by reference and so must
        // outlive the run.
        port.source = [&pairs, k](int16_t* frames, int64_t max) { return pairs.produce(k, frames, max); };
        outputs.push_back(std::move(port));
    }

    RunPlan plan;
    plan.title = "play";
    // A negative frame count means the length is not known, and the plan then keeps its default
    // total; 120000 frames at 48000 Hz give 2.5 s.
    if (file.frames() >= 0) plan.totalSeconds = static_cast<double>(file.frames()) / kSampleRate;
    const RunResult result = runStreams(*opened.stream, inputs, outputs, plan);

    // Returns before the first report below, so the text summary is not printed as well; an
    // interruption shows up in the document as stoppedBy.
    if (options.json) {
        printRunJson(file, opened, map, outputs, result);
        return result.interrupted ? stopStatus() : 0;
    }
    if (result.interrupted) report("stopped by %s after %.3f s\n", stopCause().c_str(), result.seconds);
    const std::string source = file.path() == "-" ? std::string("stdin") : file.path();
    long long underruns = 0;
    long long clips = 0;
    for (size_t k = 0; k < outputs.size(); ++k) {
        OutputPort& port = outputs[k];
        const int64_t played = framesPlayed(port);
        const std::string what = pairPlayedText(source, options.map, map, k);
        // Two lines, so that a summary fits 80 columns with a device's name and a file's.
        report("played %lld frames (%.3f s) of %s to %s\n  of %s, peaks %s / %s dBFS\n", static_cast<long long>(played),
               static_cast<double>(played) / kSampleRate, what.c_str(), port.record->label().c_str(),
               opened.deviceText.c_str(), Progress::decibels(port.peak[0]).c_str(),
               Progress::decibels(port.peak[1]).c_str());
        underruns += port.underruns;
        clips += port.clips;
    }
    if (!file.conversion().empty()) report("%s was %s\n", source.c_str(), file.conversion().c_str());
    // Clips are named only when there were some: "underruns 0" alone, or "underruns 0, clips 3".
    report("underruns %lld%s\n", underruns, clips == 0 ? "" : (", clips " + std::to_string(clips)).c_str());
    return result.interrupted ? stopStatus() : 0;
}

}  // namespace

Subcommand addPlayCommand(CLI::App& app) {
    // Shared, because the parser writes into these fields after this function has returned; the
    // handler's copy of the pointer keeps them alive until the run.
    auto options = std::make_shared<PlayOptions>();
    CLI::App* command = app.add_subcommand(
        "play",
        "Play an audio file (any format libsndfile reads, at 188 to 12288000 Hz: resampled to 48000 Hz) to a "
        "destination's pairs");
    command->add_option("file", options->file, "The file, '-' for stdin")->required();
    addDeviceOptions(command, options->device, false, true);
    addGainOption(command, options->gainDb, "what is played");
    addMapOption(command, options->map, "the file");
    command->add_flag("--json", options->json,
                      "Print the summary as one JSON document on stdout at the end instead of lines on stderr");
    return {command, [options](const SessionOptions& session) {
                options->session = session;
                return runPlay(*options);
            }};
}

}  // namespace kemoasio_tool
