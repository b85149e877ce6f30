// kemoasio record: input pairs into audio files (or stdout), for a time or
// until Ctrl-C or SIGTERM, optionally while playing a file to the outputs
// and passing what is recorded on to outputs to listen to (--monitor),
// optionally cut into numbered files of a set length.
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/errors.h"
#include "base/platform.h"
#include "base/report.h"
#include "cli/cli_help.h"
#include "cli/command_options.h"
#include "commands/commands.h"
#include "commands/summary_json.h"
#include "device/channels.h"
#include "device/models.h"
#include "engine/engine.h"
#include "engine/progress.h"
#include "engine/stop_signal.h"
#include "files/audio_file.h"
#include "files/feeders.h"
#include "files/file_format.h"
#include "files/split_writer.h"

namespace kemoasio_tool {
namespace {

struct RecordOptions {
    SessionOptions session;
    DeviceChoice device;
    std::optional<double> seconds;  // until Ctrl-C when empty
    std::optional<double> split;    // --split: a new file after each this many seconds
    std::string output = "record.wav";
    bool oneFile = false;  // all pairs in one multichannel file
    std::string play;      // a file to play while recording
    std::string map;       // --map: the file channel of each output channel; empty for the default
    RecordFormat format;   // --format, --bits
    double gainDb = 0;     // --gain, on what is recorded
    bool json = false;     // --json: the summary as one document on stdout instead of lines
    bool monitor = false;  // --monitor: each input pair also played on an output pair
};

// Frames of a --seconds or --split value; throws for a value out of range.
// The range is checked before the rounding, whose result is unspecified
// for a value beyond int64_t's range (or NaN).
int64_t framesFor(double seconds, const std::string& option) {
    const auto refused = [&] {
        return usageError(option +
                          " must be above 0 (at least one frame, 1/48000 s) and at most 86400 (24:00:00, one day)");
    };
    if (!(seconds > 0) || seconds > 86400.0) throw refused();
    const int64_t frames = static_cast<int64_t>(std::llround(seconds * kSampleRate));
    if (frames < 1) throw refused();
    return frames;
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
    return suffixedFileName(output, suffix, container);
}

// The files of a recording and the input ports that fill them.
struct Recording {
    std::vector<std::unique_ptr<SplitWriter>> writers;  // one, or one per pair
    std::unique_ptr<PairJoiner> joiner;                 // several pairs into one file
    std::vector<InputPort> inputs;                      // one per pair

    // The file (or the numbered files) that a pair goes into.
    SplitWriter& writerOf(size_t pair) const { return *writers[writers.size() == 1 ? 0 : pair]; }
};

// The frames --seconds asks for; without it a played file sets the length,
// with a quarter second more for what comes back late; -1 records until stopped.
int64_t wantedFrames(int64_t bySeconds, const AudioReader* playFile) {
    if (bySeconds >= 0) return bySeconds;
    if (playFile && playFile->frames() >= 0) return playFile->frames() + kSampleRate / 4;
    return -1;
}

// The channels a pair gives to its file: both, or the one side kept.
int widthOf(const Opened& opened) { return opened.monoSide ? 1 : 2; }

// What a pair records, in messages and file names: "mic 1-2", or "mic 2"
// when only its right channel is kept.
std::string recordedLabel(const Opened& opened, const PairRecord& record) {
    return opened.monoSide ? sideLabel(record.label(), *opened.monoSide) : record.label();
}

// Creates the files: one for a single pair or with --one-file, else one per
// pair named after it; with --split the first of each one's numbered files.
void createFiles(Recording& recording, const RecordOptions& options, const Opened& opened, int64_t splitFrames) {
    const size_t pairs = opened.inputs.size();
    const int width = widthOf(opened);
    if (options.output == "-" && pairs > 1 && !options.oneFile)
        throw usageError("-o - (stdout) takes one file: give --one-file to record several pairs to stdout");
    if (options.oneFile || pairs == 1) {
        recording.writers.push_back(std::make_unique<SplitWriter>(options.output, static_cast<int>(pairs) * width,
                                                                  options.format, splitFrames));
        SplitWriter* writer = recording.writers.front().get();
        if (pairs > 1)
            recording.joiner = std::make_unique<PairJoiner>(
                [writer](const int32_t* frames, int64_t count) { writer->write(frames, count); }, pairs, width);
        return;
    }
    for (PairRecord* record : opened.inputs)
        recording.writers.push_back(std::make_unique<SplitWriter>(
            pairFileName(options.output, recordedLabel(opened, *record), options.format.container), width,
            options.format, splitFrames));
}

// One input port per pair, writing into its file or through the joiner;
// a mono recording keeps one side of each frame.
void connectInputs(Recording& recording, const Opened& opened, int64_t wanted, double gain) {
    for (size_t k = 0; k < opened.inputs.size(); ++k) {
        InputPort port{opened.inputs[k], nullptr, wanted, gain};
        if (PairJoiner* joiner = recording.joiner.get()) {
            port.sink = [joiner, k](const int32_t* frames, int64_t count) { joiner->add(k, frames, count); };
        } else {
            SplitWriter* writer = &recording.writerOf(k);
            port.sink = [writer](const int32_t* frames, int64_t count) { writer->write(frames, count); };
        }
        if (opened.monoSide) {
            const int side = *opened.monoSide;
            auto kept = std::make_shared<std::vector<int32_t>>();
            port.sink = [both = std::move(port.sink), side, kept](const int32_t* frames, int64_t count) {
                kept->resize(static_cast<size_t>(count));
                for (int64_t f = 0; f < count; ++f) (*kept)[static_cast<size_t>(f)] = frames[2 * f + side];
                both(kept->data(), count);
            };
        }
        recording.inputs.push_back(std::move(port));
    }
}

// The channels (1-based) that pair k fills in a file of several pairs: two,
// or the one kept of each pair.
std::vector<size_t> fileChannelsOf(const Opened& opened, size_t k) {
    if (opened.monoSide) return {k + 1};
    return {2 * k + 1, 2 * k + 2};
}

// The same as text: "3" or "3-4".
std::string fileChannelsText(const Opened& opened, size_t k) {
    const auto channels = fileChannelsOf(opened, k);
    return channels.size() == 1 ? std::to_string(channels[0])
                                : std::to_string(channels[0]) + "-" + std::to_string(channels[1]);
}

// One output port per pair of the played file, fed from the file's pairs
// (the first opened output pairs; the monitor's come after them).
std::vector<OutputPort> connectOutputs(FilePairs& filePairs, const Opened& opened, size_t pairs) {
    std::vector<OutputPort> outputs;
    for (size_t k = 0; k < pairs; ++k) {
        OutputPort port{opened.outputs[k], nullptr};
        port.source = [&filePairs, k](int16_t* frames, int64_t max) { return filePairs.produce(k, frames, max); };
        outputs.push_back(std::move(port));
    }
    return outputs;
}

// A split recording's files on a line of their own: "take-001.wav to
// take-003.wav, 2.000 s each, the last 1.000 s".
std::string splitFilesText(const SplitWriter& writer) {
    const auto& pieces = writer.pieces();
    const auto seconds = [](int64_t frames) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f s", static_cast<double>(frames) / kSampleRate);
        return std::string(text);
    };
    if (pieces.size() == 1) return pieces.front().path;
    std::string text =
        pieces.front().path + " to " + pieces.back().path + ", " + seconds(pieces.front().frames) + " each";
    if (pieces.back().frames != pieces.front().frames) text += ", the last " + seconds(pieces.back().frames);
    return text;
}

// Input pair k plays on the output pair after the played file's pairs and the monitors before it.
void connectMonitors(Recording& recording, const Opened& opened, size_t playPairs) {
    for (size_t k = 0; k < recording.inputs.size(); ++k) recording.inputs[k].monitor = opened.outputs[playPairs + k];
}

// The summary: what each pair recorded and where, what was monitored and played, the drops.
// map: the channel map of the file played.
void reportRun(const RecordOptions& options, const Opened& opened, const Recording& recording,
               std::vector<OutputPort>& outputs, const AudioReader* playFile, const std::vector<int>& map) {
    for (size_t k = 0; k < recording.inputs.size(); ++k) {
        const InputPort& port = recording.inputs[k];
        const SplitWriter& writer = recording.writerOf(k);
        const std::string file = writer.path() == "-" ? std::string("stdout")
                                 : writer.split()     ? counted(static_cast<long long>(writer.pieces().size()), "file")
                                                      : writer.path();
        const std::string where = recording.joiner
                                      ? file + (writer.split() ? ", " : " ") +
                                            (opened.monoSide ? "channel " : "channels ") + fileChannelsText(opened, k)
                                      : file;
        const std::string peaks =
            opened.monoSide ? "peak " + Progress::decibels(port.peak[*opened.monoSide])
                            : "peaks " + Progress::decibels(port.peak[0]) + " / " + Progress::decibels(port.peak[1]);
        // Two lines (three with --split: the files have one of their own),
        // so that a summary fits 80 columns with a device's name and a file's.
        report("recorded %lld frames (%.3f s) of %s into %s\n", static_cast<long long>(port.frames),
               static_cast<double>(port.frames) / kSampleRate, recordedLabel(opened, *port.record).c_str(),
               where.c_str());
        if (writer.split()) report("  %s\n", splitFilesText(writer).c_str());
        report("  from %s, %s dBFS\n", opened.deviceText.c_str(), peaks.c_str());
    }
    for (const InputPort& port : recording.inputs)
        if (port.monitor)
            report("monitored %s on %s, %.0f ms behind\n", port.record->label().c_str(), port.monitor->label().c_str(),
                   1000.0 * kMonitorLatencyFrames / kSampleRate);
    if (recording.joiner && recording.joiner->leftOut() > 0)
        report("%lld frames that not every pair delivered before the stop were left out of %s\n",
               static_cast<long long>(recording.joiner->leftOut()),
               recording.writers.front()->pieces().back().path.c_str());
    const std::string source = options.play == "-" ? std::string("stdin") : options.play;
    for (size_t k = 0; k < outputs.size(); ++k)
        report("played %lld frames of %s to %s%s\n", static_cast<long long>(framesPlayed(outputs[k])),
               pairPlayedText(source, options.map, map, k).c_str(), outputs[k].record->label().c_str(),
               playFile->conversion().empty() ? "" : (" (" + playFile->conversion() + ")").c_str());
    long long overruns = 0;
    long long underruns = 0;
    long long clips = 0;
    for (const auto& p : recording.inputs) overruns += p.overruns, underruns += p.monitorUnderruns, clips += p.clips;
    for (const auto& p : outputs) underruns += p.underruns, clips += p.clips;
    report("overruns %lld, underruns %lld%s\n", overruns, underruns,
           clips == 0 ? "" : (", clips " + std::to_string(clips)).c_str());
}

// --json: the summary as one document.
void printRunJson(const RecordOptions& options, const Opened& opened, const Recording& recording,
                  std::vector<OutputPort>& outputs, const AudioReader* playFile, const std::vector<int>& map,
                  const RunResult& result) {
    nlohmann::json recorded = nlohmann::json::array();
    long long overruns = 0;
    long long underruns = 0;
    long long clips = 0;
    for (size_t k = 0; k < recording.inputs.size(); ++k) {
        const InputPort& port = recording.inputs[k];
        const SplitWriter& writer = recording.writerOf(k);
        nlohmann::json entry = {{"pair", port.record->label()},
                                {"file", writer.path() == "-" ? nlohmann::json() : nlohmann::json(writer.path())},
                                {"frames", port.frames},
                                {"seconds", static_cast<double>(port.frames) / kSampleRate},
                                {"peaksDbfs", peaksJson(port.peak)},
                                {"overruns", port.overruns},
                                {"clips", port.clips}};
        if (opened.monoSide) {
            // The one channel kept, and its peak alone.
            entry["channel"] = recordedLabel(opened, *port.record);
            entry["peaksDbfs"] = nlohmann::json::array({entry["peaksDbfs"][static_cast<size_t>(*opened.monoSide)]});
        }
        if (recording.joiner) entry["fileChannels"] = fileChannelsOf(opened, k);
        if (writer.split()) {
            entry["files"] = nlohmann::json::array();
            for (const auto& piece : writer.pieces())
                entry["files"].push_back({{"file", piece.path}, {"frames", piece.frames}});
        }
        if (port.monitor) {
            entry["monitor"] = port.monitor->label();
            entry["monitorUnderruns"] = port.monitorUnderruns;
        }
        recorded.push_back(entry);
        overruns += port.overruns, underruns += port.monitorUnderruns, clips += port.clips;
    }
    nlohmann::json played = nlohmann::json::array();
    for (size_t k = 0; k < outputs.size(); ++k) {
        OutputPort& port = outputs[k];
        played.push_back({{"pair", port.record->label()},
                          {"file", options.play == "-" ? nlohmann::json() : nlohmann::json(options.play)},
                          {"fileChannels", pairSources(map, k)},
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
    // A stream cannot be cut into files: it has one beginning and one end.
    if (options.split && options.output == "-")
        throw usageError("-o - (stdout) is one stream, which --split cannot cut into files: record into a file");
    if (options.split && isFifo(options.output))
        throw usageError("'" + options.output +
                         "' is a FIFO, one stream, which --split cannot cut into files: record into a file");
    if (!options.device.model.empty()) modelByKey(options.device.model);
    const int64_t wantedBySeconds = options.seconds ? framesFor(*options.seconds, "--seconds") : -1;
    const int64_t splitFrames = options.split ? framesFor(*options.split, "--split") : 0;
    if (!options.map.empty() && options.play.empty())
        throw usageError("--map places the channels of the file that --play plays: give --play FILE");
    std::unique_ptr<AudioReader> playFile;
    std::vector<int> map;
    if (!options.play.empty()) {
        playFile = std::make_unique<AudioReader>(options.play);
        map = channelMapFor(options.map, playFile->channels(), playFile->path());
    }

    Session session(options.session);
    Needs needs;
    needs.inputs = true;
    needs.monoInputs = true;
    needs.monitorInputs = options.monitor;
    needs.outputChannels = static_cast<int>(map.size());
    needs.exactOutputs = !options.map.empty();
    Opened opened = openChoice(session, options.device, needs);

    const int64_t wanted = wantedFrames(wantedBySeconds, playFile.get());
    Recording recording;
    createFiles(recording, options, opened, splitFrames);
    connectInputs(recording, opened, wanted, gainFactor(options.gainDb));
    std::unique_ptr<FilePairs> filePairs;
    std::vector<OutputPort> outputs;
    const size_t playPairs = static_cast<size_t>(needs.outputChannels / 2);
    if (playFile) {
        filePairs = std::make_unique<FilePairs>(*playFile, map);
        outputs = connectOutputs(*filePairs, opened, playPairs);
    }
    if (options.monitor) connectMonitors(recording, opened, playPairs);

    RunPlan plan;
    plan.title = "record";
    if (wanted >= 0) plan.totalSeconds = static_cast<double>(wanted) / kSampleRate;
    // --seconds ends the recording and whatever is still playing.
    plan.inputsEndRun = options.seconds.has_value();
    const RunResult result = runStreams(*opened.stream, recording.inputs, outputs, plan);
    for (auto& w : recording.writers) w->close();

    if (options.json) {
        printRunJson(options, opened, recording, outputs, playFile.get(), map, result);
    } else {
        if (result.interrupted) report("stopped by %s after %.3f s\n", stopCause().c_str(), result.seconds);
        reportRun(options, opened, recording, outputs, playFile.get(), map);
    }
    return result.interrupted ? stopStatus() : 0;
}

}  // namespace

Subcommand addRecordCommand(CLI::App& app) {
    struct Parsed {
        RecordOptions options;
        double seconds = 0;
        double split = 0;
        std::optional<std::string> container;  // from the file's extension when not given
        std::optional<std::string> bits;       // by the container when not given
    };
    auto parsed = std::make_shared<Parsed>();
    RecordOptions& options = parsed->options;
    CLI::App* command = app.add_subcommand(
        "record", "Record input pairs into audio files (" + writableContainerTitles() + ") or to stdout");
    addDeviceOptions(command, options.device, true, true);
    CLI::Option* seconds =
        addDurationOption(command, "-d,--seconds,--duration", parsed->seconds,
                          "How long to record: seconds (90, 1.5), 90s, 500ms, 2m or 1:30 (default: until Ctrl-C)");
    CLI::Option* output = command->add_option(
        "-o,--output", options.output,
        "The file, '-' for stdout (default record.wav, or record.EXT of --format; several pairs: one file per pair, "
        "named after it, unless --one-file)");
    command->add_flag("--one-file", options.oneFile, "All pairs in one multichannel file");
    CLI::Option* split =
        addDurationOption(command, "--split", parsed->split,
                          "Start a new numbered file after each DURATION (90, 90s, 500ms, 2m, 1:30): take.wav becomes "
                          "take-001.wav, take-002.wav, ...; not with -o -");
    command
        ->add_option("--mono", options.device.mono,
                     "Record one channel of each pair, its left (first) or right (second) channel, into a mono "
                     "file (with --one-file, one channel per pair); a generic device records one input alone "
                     "when --inputs names one (--inputs 3)")
        ->check(oneOf({"left", "right"}, "side"))
        ->type_name("SIDE");
    addFormatOptions(command, parsed->container, parsed->bits);
    addGainOption(command, options.gainDb, "the recording (the file played with --play plays as it is)");
    command->add_option("--play", options.play,
                        "Play this file ('-' for stdin) to --dest while recording; any rate, any format");
    command->add_flag("--monitor", options.monitor,
                      "Play each recorded input pair on an output pair (of --dest, or --outputs of a generic "
                      "device) while recording: the first on the first, and so on, after the pairs of --play; what "
                      "is recorded, 64 ms later");
    addMapOption(command, options.map, "the --play file");
    command->add_flag("--json", options.json,
                      "Print the summary as one JSON document on stdout at the end instead of lines on stderr");
    return {command, [parsed, seconds, split, output](const SessionOptions& session) {
                RecordOptions& run = parsed->options;
                run.session = session;
                if (seconds->count() > 0) run.seconds = parsed->seconds;
                if (split->count() > 0) run.split = parsed->split;
                // Without -o the default name takes the extension of --format.
                const bool named = output->count() > 0;
                run.format = chooseFormat(named ? run.output : "record", parsed->container, parsed->bits);
                if (!named) run.output = "record" + extensionOf(run.format.container);
                return runRecord(run);
            }};
}

}  // namespace kemoasio_tool
