// kemoasio record: input pairs into audio files (or stdout), for a time or
// until Ctrl-C or SIGTERM, optionally while playing a file to the outputs.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "commands.h"
#include "engine.h"
#include "errors.h"
#include "feeders.h"
#include "models.h"
#include "progress.h"
#include "report.h"
#include "stop_signal.h"

namespace kemoasio_tool {
namespace {

// take.wav with the pair "mic 3-4" becomes take-mic-3-4.wav.
std::string pairFileName(const std::string& output, const std::string& label) {
    // A space or slash adds a hyphen unless the suffix is empty or already ends in one, and
    // parentheses are dropped, so a label "S/PDIF (in)" would give S-PDIF-in.
    std::string suffix;
    for (char ch : label) {
        if (ch == ' ' || ch == '/') {
            if (!suffix.empty() && suffix.back() != '-') suffix += '-';
        } else if (ch != '(' && ch != ')') {
            suffix += ch;
        }
    }
    const std::filesystem::path path(output);
    // An output name without an extension gets .wav: "take" with the pair "mic 3-4" becomes
    // take-mic-3-4.wav. The directory of the output path is kept.
    const std::string ext = path.has_extension() ? path.extension().string() : ".wav";
    return (path.parent_path() / (path.stem().string() + "-" + suffix + ext)).string();
}

}  // namespace

int64_t framesFor(double seconds) {
    // The negated comparison also turns away NaN, which would pass a plain seconds <= 0 test.
    if (!(seconds > 0) || seconds > 86400.0) throw usageError("--seconds must be above 0 and at most 86400 (one day)");
    // Rounds to the nearest frame: 1.5 s gives 72000. A full day is 4147200000 frames, more than a
    // signed 32-bit integer holds, hence int64_t.
    return static_cast<int64_t>(std::llround(seconds * kSampleRate));
}

int runRecord(const RecordOptions& options) {
    if (!options.device.model.empty()) modelByKey(options.device.model);
    // A --seconds value out of range throws here, before any file or session is opened; -1 stands
    // for no limit given.
    const int64_t wantedBySeconds = options.seconds ? framesFor(*options.seconds) : -1;
    std::unique_ptr<AudioReader> playFile;
    if (!options.play.empty()) playFile = std::make_unique<AudioReader>(options.play);

    Session session(options.session);
    Needs needs;
    needs.inputs = true;
    // An odd channel count is rounded up to whole pairs: 5 channels ask for 6, and mono asks for
    // 2.
    if (playFile)
        needs.outputChannels = playFile->channels() == 1 ? 2 : playFile->channels() + playFile->channels() % 2;
    Opened opened = openChoice(session, options.device, needs);

    // Without --seconds a played file sets the length, with a quarter second
    // more for what comes back late.
    int64_t wanted = wantedBySeconds;
    // --seconds wins over the length of the file, and a negative frames() leaves wanted at -1. A
    // file of 480000 frames gives 480000 + 12000 = 492000.
    if (wanted < 0 && playFile && playFile->frames() >= 0) wanted = playFile->frames() + kSampleRate / 4;

    std::vector<std::unique_ptr<AudioWriter>> writers;
    std::unique_ptr<PairJoiner> joiner;
    std::vector<InputPort> inputs;
    const size_t pairs = opened.inputs.size();
    // The number of pairs is known only after openChoice, so this check has to wait until here; it
    // still comes before any writer is made.
    if (options.output == "-" && pairs > 1 && !options.oneFile)
        throw usageError("-o - (stdout) takes one file: give --one-file to record several pairs to stdout");
    // One writer takes everything when --one-file is given or there is a single pair, and the
    // joiner is needed only when several pairs share that writer. Otherwise each pair gets a
    // stereo writer, in the order of opened.inputs, which the index k relies on further down.
    if (options.oneFile || pairs == 1) {
        writers.push_back(std::make_unique<AudioWriter>(options.output, static_cast<int>(2 * pairs), options.format));
        if (pairs > 1) joiner = std::make_unique<PairJoiner>(*writers.front(), pairs);
    } else {
        for (PairRecord* record : opened.inputs)
            writers.push_back(
                std::make_unique<AudioWriter>(pairFileName(options.output, record->label()), 2, options.format));
    }
    for (size_t k = 0; k < pairs; ++k) {
        InputPort port{opened.inputs[k], nullptr, wanted};
        if (joiner) {
            port.sink = [&joiner, k](const int32_t* frames, int64_t count) { joiner->add(k, frames, count); };
        } else {
            // The plain pointer is copied into the sink because this variable ends with the turn
            // of the loop, while writers keeps the object itself alive through the run.
            AudioWriter* writer = writers[writers.size() == 1 ? 0 : k].get();
            port.sink = [writer](const int32_t* frames, int64_t count) { writer->write(frames, count); };
        }
        inputs.push_back(std::move(port));
    }

    // Stays null without --play. It is declared outside the block because the sources refer to it
    // while runStreams runs.
    std::unique_ptr<FilePairs> filePairs;
    std::vector<OutputPort> outputs;
    if (playFile) {
        filePairs = std::make_unique<FilePairs>(*playFile, opened.outputs.size());
        for (size_t k = 0; k < opened.outputs.size(); ++k) {
            OutputPort port{opened.outputs[k], nullptr};
            port.source = [&filePairs, k](int16_t* frames, int64_t max) { return filePairs->produce(k, frames, max); };
            outputs.push_back(std::move(port));
        }
    }

    RunPlan plan;
    plan.title = "record";
    if (wanted >= 0) plan.totalSeconds = static_cast<double>(wanted) / kSampleRate;
    // --seconds ends the recording and whatever is still playing.
    plan.inputsEndRun = options.seconds.has_value();
    const RunResult result = runStreams(*opened.stream, inputs, outputs, plan);
    // Closing waits until runStreams has returned, because the sinks write to these objects during
    // the run.
    for (auto& w : writers) w->close();

    if (result.interrupted) report("stopped by %s after %.3f s\n", stopCause().c_str(), result.seconds);
    for (size_t k = 0; k < pairs; ++k) {
        const InputPort& port = inputs[k];
        // A joined recording has one writer for all pairs, so every k maps to 0; otherwise writer
        // k belongs to pair k.
        const AudioWriter& writer = *writers[writers.size() == 1 ? 0 : k];
        const std::string file = writer.path() == "-" ? std::string("stdout") : writer.path();
        // Channels are numbered from 1 here: the second pair, k = 1, is channels 3-4.
        const std::string where =
            joiner ? file + " channels " + std::to_string(2 * k + 1) + "-" + std::to_string(2 * k + 2) : file;
        report("recorded %lld frames (%.3f s) of %s from %s into %s, peaks %s / %s dBFS\n",
               static_cast<long long>(port.frames), static_cast<double>(port.frames) / kSampleRate,
               port.record->label().c_str(), opened.deviceText.c_str(), where.c_str(),
               Progress::decibels(port.peak[0]).c_str(), Progress::decibels(port.peak[1]).c_str());
    }
    if (joiner && joiner->leftOut() > 0)
        report("%lld frames that not every pair delivered before the stop were left out of %s\n",
               static_cast<long long>(joiner->leftOut()), writers.front()->path().c_str());
    // Without --play outputs is empty, so the loop body does not run and playFile is not
    // dereferenced while null.
    for (auto& port : outputs)
        report("played %lld frames of %s to %s%s\n", static_cast<long long>(framesPlayed(port)),
               options.play == "-" ? "stdin" : options.play.c_str(), port.record->label().c_str(),
               playFile->conversion().empty() ? "" : (" (" + playFile->conversion() + ")").c_str());
    long long overruns = 0;
    long long underruns = 0;
    for (const auto& p : inputs) overruns += p.overruns;
    for (const auto& p : outputs) underruns += p.underruns;
    report("overruns %lld, underruns %lld\n", overruns, underruns);
    // Overruns and underruns are reported but leave the exit status alone; only an interruption
    // changes it.
    return result.interrupted ? stopStatus() : 0;
}

}  // namespace kemoasio_tool
