// kemoasio record: input pairs into audio files (or stdout), for a time or
// until Ctrl-C or SIGTERM, optionally while playing a file to the outputs.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/report.h"
#include "cli/command_options.h"
#include "cli/values.h"
#include "commands/commands.h"
#include "commands/summary_json.h"
#include "device/models.h"
#include "engine/engine.h"
#include "engine/progress.h"
#include "engine/stop_signal.h"
#include "files/audio_file.h"
#include "files/feeders.h"
#include "files/file_format.h"

namespace kemoasio_tool {
namespace {

struct RecordOptions {
    SessionOptions session;
    DeviceChoice device;
    std::optional<double> seconds;  // until Ctrl-C when empty
    std::string output = "record.wav";
    bool oneFile = false;  // all pairs in one multichannel file
    std::string play;      // a file to play while recording
    RecordFormat format;   // --format, --bits
    double gainDb = 0;     // --gain, on what is recorded
    bool json = false;     // --json: the summary as one document on stdout instead of lines
};

// Frames of a --seconds value; throws for a value out of range.
int64_t framesFor(double seconds) {
    if (!(seconds > 0) || seconds > 86400.0)
        throw usageError("--seconds must be above 0 and at most 86400 (24:00:00, one day)");
    return static_cast<int64_t>(std::llround(seconds * kSampleRate));
}

// take.wav with the pair "mic 3-4" becomes take-mic-3-4.wav.
std::string pairFileName(const std::string& output, const std::string& label, Container container) {
    std::string suffix;
    for (char ch : label) {
        if (ch == ' ' || ch == '/') {
            if (!suffix.empty() && suffix.back() != '-') suffix += '-';
        } else if (ch != '(' && ch != ')') {
            suffix += ch;
        }
    }
    // take.1 (a name with dots, given with --format) becomes take.1-mic-3-4.flac.
    const std::filesystem::path path(output);
    if (!hasKnownExtension(output)) return output + "-" + suffix + extensionOf(container);
    return (path.parent_path() / (path.stem().string() + "-" + suffix + path.extension().string())).string();
}

// The files of a recording and the input ports that fill them.
struct Recording {
    std::vector<std::unique_ptr<AudioWriter>> writers;  // one, or one per pair
    std::unique_ptr<PairJoiner> joiner;                 // several pairs into one file
    std::vector<InputPort> inputs;                      // one per pair

    // The file that a pair goes into.
    AudioWriter& writerOf(size_t pair) const { return *writers[writers.size() == 1 ? 0 : pair]; }
};

// The frames --seconds asks for; without it a played file sets the length,
// with a quarter second more for what comes back late; -1 records until stopped.
int64_t wantedFrames(int64_t bySeconds, const AudioReader* playFile) {
    if (bySeconds >= 0) return bySeconds;
    if (playFile && playFile->frames() >= 0) return playFile->frames() + kSampleRate / 4;
    return -1;
}

// Creates the files: one for a single pair or with --one-file, else one per
// pair named after it.
void createFiles(Recording& recording, const RecordOptions& options, const Opened& opened) {
    const size_t pairs = opened.inputs.size();
    if (options.output == "-" && pairs > 1 && !options.oneFile)
        throw usageError("-o - (stdout) takes one file: give --one-file to record several pairs to stdout");
    if (options.oneFile || pairs == 1) {
        recording.writers.push_back(
            std::make_unique<AudioWriter>(options.output, static_cast<int>(2 * pairs), options.format));
        if (pairs > 1) recording.joiner = std::make_unique<PairJoiner>(*recording.writers.front(), pairs);
        return;
    }
    for (PairRecord* record : opened.inputs)
        recording.writers.push_back(std::make_unique<AudioWriter>(
            pairFileName(options.output, record->label(), options.format.container), 2, options.format));
}

// One input port per pair, writing into its file or through the joiner.
void connectInputs(Recording& recording, const Opened& opened, int64_t wanted, double gain) {
    for (size_t k = 0; k < opened.inputs.size(); ++k) {
        InputPort port{opened.inputs[k], nullptr, wanted, gain};
        if (PairJoiner* joiner = recording.joiner.get()) {
            port.sink = [joiner, k](const int32_t* frames, int64_t count) { joiner->add(k, frames, count); };
        } else {
            AudioWriter* writer = &recording.writerOf(k);
            port.sink = [writer](const int32_t* frames, int64_t count) { writer->write(frames, count); };
        }
        recording.inputs.push_back(std::move(port));
    }
}

// One output port per opened output pair, fed from the file's pairs.
std::vector<OutputPort> connectOutputs(FilePairs& filePairs, const Opened& opened) {
    std::vector<OutputPort> outputs;
    for (size_t k = 0; k < opened.outputs.size(); ++k) {
        OutputPort port{opened.outputs[k], nullptr};
        port.source = [&filePairs, k](int16_t* frames, int64_t max) { return filePairs.produce(k, frames, max); };
        outputs.push_back(std::move(port));
    }
    return outputs;
}

// The summary: what each pair recorded and where, what was played, the drops.
void reportRun(const RecordOptions& options, const Opened& opened, const Recording& recording,
               std::vector<OutputPort>& outputs, const AudioReader* playFile) {
    for (size_t k = 0; k < recording.inputs.size(); ++k) {
        const InputPort& port = recording.inputs[k];
        const AudioWriter& writer = recording.writerOf(k);
        const std::string file = writer.path() == "-" ? std::string("stdout") : writer.path();
        const std::string where =
            recording.joiner ? file + " channels " + std::to_string(2 * k + 1) + "-" + std::to_string(2 * k + 2) : file;
        // Two lines, so that a summary fits 80 columns with a device's name and a file's.
        report("recorded %lld frames (%.3f s) of %s into %s\n  from %s, peaks %s / %s dBFS\n",
               static_cast<long long>(port.frames), static_cast<double>(port.frames) / kSampleRate,
               port.record->label().c_str(), where.c_str(), opened.deviceText.c_str(),
               Progress::decibels(port.peak[0]).c_str(), Progress::decibels(port.peak[1]).c_str());
    }
    if (recording.joiner && recording.joiner->leftOut() > 0)
        report("%lld frames that not every pair delivered before the stop were left out of %s\n",
               static_cast<long long>(recording.joiner->leftOut()), recording.writers.front()->path().c_str());
    for (auto& port : outputs)
        report("played %lld frames of %s to %s%s\n", static_cast<long long>(framesPlayed(port)),
               options.play == "-" ? "stdin" : options.play.c_str(), port.record->label().c_str(),
               playFile->conversion().empty() ? "" : (" (" + playFile->conversion() + ")").c_str());
    long long overruns = 0;
    long long underruns = 0;
    long long clips = 0;
    for (const auto& p : recording.inputs) overruns += p.overruns, clips += p.clips;
    for (const auto& p : outputs) underruns += p.underruns, clips += p.clips;
    report("overruns %lld, underruns %lld%s\n", overruns, underruns,
           clips == 0 ? "" : (", clips " + std::to_string(clips)).c_str());
}

// --json: the summary as one document.
void printRunJson(const RecordOptions& options, const Opened& opened, const Recording& recording,
                  std::vector<OutputPort>& outputs, const AudioReader* playFile, const RunResult& result) {
    nlohmann::json recorded = nlohmann::json::array();
    long long overruns = 0;
    long long clips = 0;
    for (size_t k = 0; k < recording.inputs.size(); ++k) {
        const InputPort& port = recording.inputs[k];
        const AudioWriter& writer = recording.writerOf(k);
        nlohmann::json entry = {{"pair", port.record->label()},
                                {"file", writer.path() == "-" ? nlohmann::json() : nlohmann::json(writer.path())},
                                {"frames", port.frames},
                                {"seconds", static_cast<double>(port.frames) / kSampleRate},
                                {"peaksDbfs", peaksJson(port.peak)},
                                {"overruns", port.overruns},
                                {"clips", port.clips}};
        if (recording.joiner) entry["fileChannels"] = {2 * k + 1, 2 * k + 2};
        recorded.push_back(entry);
        overruns += port.overruns, clips += port.clips;
    }
    nlohmann::json played = nlohmann::json::array();
    long long underruns = 0;
    for (auto& port : outputs) {
        played.push_back({{"pair", port.record->label()},
                          {"file", options.play == "-" ? nlohmann::json() : nlohmann::json(options.play)},
                          {"frames", framesPlayed(port)},
                          {"conversion", playFile->conversion()},
                          {"underruns", port.underruns},
                          {"clips", port.clips}});
        underruns += port.underruns, clips += port.clips;
    }
    printDocument({{"device", opened.deviceText},
                   {"stoppedBy", stopJson(result.interrupted)},
                   {"seconds", result.seconds},
                   {"recorded", recorded},
                   {"leftOutFrames", recording.joiner ? recording.joiner->leftOut() : 0},
                   {"played", played},
                   {"overruns", overruns},
                   {"underruns", underruns},
                   {"clips", clips}});
}

int runRecord(const RecordOptions& options) {
    if (options.json && options.output == "-")
        throw usageError("--json prints on stdout, which -o - gives to the audio: record into a file");
    if (!options.device.model.empty()) modelByKey(options.device.model);
    const int64_t wantedBySeconds = options.seconds ? framesFor(*options.seconds) : -1;
    std::unique_ptr<AudioReader> playFile;
    if (!options.play.empty()) playFile = std::make_unique<AudioReader>(options.play);

    Session session(options.session);
    Needs needs;
    needs.inputs = true;
    if (playFile)
        needs.outputChannels = playFile->channels() == 1 ? 2 : playFile->channels() + playFile->channels() % 2;
    Opened opened = openChoice(session, options.device, needs);

    const int64_t wanted = wantedFrames(wantedBySeconds, playFile.get());
    Recording recording;
    createFiles(recording, options, opened);
    connectInputs(recording, opened, wanted, gainFactor(options.gainDb));
    std::unique_ptr<FilePairs> filePairs;
    std::vector<OutputPort> outputs;
    if (playFile) {
        filePairs = std::make_unique<FilePairs>(*playFile, opened.outputs.size());
        outputs = connectOutputs(*filePairs, opened);
    }

    RunPlan plan;
    plan.title = "record";
    if (wanted >= 0) plan.totalSeconds = static_cast<double>(wanted) / kSampleRate;
    // --seconds ends the recording and whatever is still playing.
    plan.inputsEndRun = options.seconds.has_value();
    const RunResult result = runStreams(*opened.stream, recording.inputs, outputs, plan);
    for (auto& w : recording.writers) w->close();

    if (options.json) {
        printRunJson(options, opened, recording, outputs, playFile.get(), result);
    } else {
        if (result.interrupted) report("stopped by %s after %.3f s\n", stopCause().c_str(), result.seconds);
        reportRun(options, opened, recording, outputs, playFile.get());
    }
    return result.interrupted ? stopStatus() : 0;
}

}  // namespace

Subcommand addRecordCommand(CLI::App& app) {
    struct Parsed {
        RecordOptions options;
        double seconds = 0;
        std::optional<std::string> container;  // from the file's extension when not given
        std::optional<std::string> bits;       // by the container when not given
    };
    auto parsed = std::make_shared<Parsed>();
    RecordOptions& options = parsed->options;
    CLI::App* command = app.add_subcommand(
        "record", "Record input pairs into audio files (" + writableContainerTitles() + ") or to stdout");
    addDeviceOptions(command, options.device, true, true);
    CLI::Option* seconds =
        command
            ->add_option("-d,--seconds,--duration", parsed->seconds,
                         "How long to record: seconds (90, 1.5), 90s, 500ms, 2m or 1:30 (default: until Ctrl-C)")
            ->transform(durationValue())
            ->type_name("DURATION");
    CLI::Option* output = command->add_option(
        "-o,--output", options.output,
        "The file, '-' for stdout (default record.wav, or record.EXT of --format; several pairs: one file per pair, "
        "named after it, unless --one-file)");
    command->add_flag("--one-file", options.oneFile, "All pairs in one multichannel file");
    addFormatOptions(command, parsed->container, parsed->bits);
    addGainOption(command, options.gainDb, "the recording (the file played with --play plays as it is)");
    command->add_option("--play", options.play,
                        "Play this file ('-' for stdin) to --dest while recording; any rate, any format");
    command->add_flag("--json", options.json,
                      "Print the summary as one JSON document on stdout at the end instead of lines on stderr");
    return {command, [parsed, seconds, output](const SessionOptions& session) {
                RecordOptions& run = parsed->options;
                run.session = session;
                if (seconds->count() > 0) run.seconds = parsed->seconds;
                // Without -o the default name takes the extension of --format.
                const bool named = output->count() > 0;
                run.format = chooseFormat(named ? run.output : "record", parsed->container, parsed->bits);
                if (!named) run.output = "record" + extensionOf(run.format.container);
                return runRecord(run);
            }};
}

}  // namespace kemoasio_tool
