// kemoasio record: input pairs into 32-bit WAV files, for a time or until
// Ctrl-C, optionally while playing a file to the outputs.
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

namespace kemoasio_tool {
namespace {

// take.wav with the pair "mic 3-4" becomes take-mic-3-4.wav.
std::string pairFileName(const std::string& output, const std::string& label) {
    std::string suffix;
    for (char ch : label) {
        if (ch == ' ' || ch == '/') {
            if (!suffix.empty() && suffix.back() != '-') suffix += '-';
        } else if (ch != '(' && ch != ')') {
            suffix += ch;
        }
    }
    const std::filesystem::path path(output);
    const std::string ext = path.has_extension() ? path.extension().string() : ".wav";
    return (path.parent_path() / (path.stem().string() + "-" + suffix + ext)).string();
}

}  // namespace

int64_t framesFor(double seconds) {
    if (!(seconds > 0) || seconds > 86400.0) throw usageError("--seconds must be above 0 and at most 86400 (one day)");
    return static_cast<int64_t>(std::llround(seconds * kSampleRate));
}

int runRecord(const RecordOptions& options) {
    if (!options.device.model.empty()) modelByKey(options.device.model);
    const int64_t wantedBySeconds = options.seconds ? framesFor(*options.seconds) : -1;
    std::unique_ptr<WavReader> playFile;
    if (!options.play.empty()) playFile = std::make_unique<WavReader>(options.play);

    Session session(options.session);
    Needs needs;
    needs.inputs = true;
    if (playFile) needs.outputChannels = playFile->channels() == 1 ? 2 : playFile->channels();
    Opened opened = openChoice(session, options.device, needs);

    // Without --seconds a played file sets the length, with a quarter second
    // more for what comes back late.
    int64_t wanted = wantedBySeconds;
    if (wanted < 0 && playFile) wanted = playFile->frames() + kSampleRate / 4;

    std::vector<std::unique_ptr<WavWriter>> writers;
    std::unique_ptr<PairJoiner> joiner;
    std::vector<InputPort> inputs;
    const size_t pairs = opened.inputs.size();
    if (options.oneFile || pairs == 1) {
        writers.push_back(std::make_unique<WavWriter>(options.output, static_cast<int>(2 * pairs)));
        if (pairs > 1) joiner = std::make_unique<PairJoiner>(*writers.front(), pairs);
    } else {
        for (PairRecord* record : opened.inputs)
            writers.push_back(std::make_unique<WavWriter>(pairFileName(options.output, record->label()), 2));
    }
    for (size_t k = 0; k < pairs; ++k) {
        InputPort port{opened.inputs[k], nullptr, wanted};
        if (joiner) {
            port.sink = [&joiner, k](const int32_t* frames, int64_t count) { joiner->add(k, frames, count); };
        } else {
            WavWriter* writer = writers[writers.size() == 1 ? 0 : k].get();
            port.sink = [writer](const int32_t* frames, int64_t count) { writer->write(frames, count); };
        }
        inputs.push_back(std::move(port));
    }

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
    for (auto& w : writers) w->close();

    if (result.interrupted) std::printf("stopped by Ctrl-C after %.3f s\n", result.seconds);
    for (size_t k = 0; k < pairs; ++k) {
        const InputPort& port = inputs[k];
        const WavWriter& writer = *writers[writers.size() == 1 ? 0 : k];
        const std::string where =
            joiner ? writer.path() + " channels " + std::to_string(2 * k + 1) + "-" + std::to_string(2 * k + 2)
                   : writer.path();
        std::printf("recorded %lld frames (%.3f s) of %s from %s into %s, peaks %s / %s dBFS\n",
                    static_cast<long long>(port.frames), static_cast<double>(port.frames) / kSampleRate,
                    port.record->label().c_str(), opened.deviceText.c_str(), where.c_str(),
                    Progress::decibels(port.peak[0]).c_str(), Progress::decibels(port.peak[1]).c_str());
    }
    if (joiner && joiner->leftOut() > 0)
        std::printf("%lld frames that not every pair delivered before the stop were left out of %s\n",
                    static_cast<long long>(joiner->leftOut()), writers.front()->path().c_str());
    for (auto& port : outputs)
        std::printf("played %lld frames of %s to %s\n", static_cast<long long>(framesPlayed(port)),
                    options.play.c_str(), port.record->label().c_str());
    long long overruns = 0;
    long long underruns = 0;
    for (const auto& p : inputs) overruns += p.overruns;
    for (const auto& p : outputs) underruns += p.underruns;
    std::printf("overruns %lld, underruns %lld\n", overruns, underruns);
    return 0;
}

}  // namespace kemoasio_tool
