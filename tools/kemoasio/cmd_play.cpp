// kemoasio play: a 16-bit 48000 Hz WAV file to a destination's pairs.
#include <cstdio>

#include "commands.h"
#include "engine.h"
#include "feeders.h"
#include "models.h"
#include "progress.h"

namespace kemoasio_tool {

// Opens the file first and takes from its channel count what to ask of the device, then gives each
// output pair a source that pulls its own share from one shared FilePairs while runStreams runs,
// and sums up per pair afterwards.
int runPlay(const PlayOptions& options) {
    if (!options.device.model.empty()) modelByKey(options.device.model);
    WavReader file(options.file);

    Session session(options.session);
    Needs needs;
    // A mono file still asks for 2 channels, since outputs are served in pairs; a 6-channel file
    // asks for 6.
    needs.outputChannels = file.channels() == 1 ? 2 : file.channels();
    Opened opened = openChoice(session, options.device, needs);

    FilePairs pairs(file, opened.outputs.size());
    std::vector<InputPort> inputs;
    std::vector<OutputPort> outputs;
    for (size_t k = 0; k < opened.outputs.size(); ++k) {
        OutputPort port{opened.outputs[k], nullptr};
        // k is captured by value because it changes with each turn of the loop; pairs is captured
        // by reference and must outlive runStreams.
        port.source = [&pairs, k](int16_t* frames, int64_t max) { return pairs.produce(k, frames, max); };
        outputs.push_back(std::move(port));
    }

    RunPlan plan;
    plan.title = "play";
    plan.totalSeconds = static_cast<double>(file.frames()) / kSampleRate;
    const RunResult result = runStreams(*opened.stream, inputs, outputs, plan);

    if (result.interrupted) std::printf("stopped by Ctrl-C after %.3f s\n", result.seconds);
    long long underruns = 0;
    for (auto& port : outputs) {
        const int64_t played = framesPlayed(port);
        std::printf("played %lld frames (%.3f s) of %s to %s of %s, peaks %s / %s dBFS\n",
                    static_cast<long long>(played), static_cast<double>(played) / kSampleRate, file.path().c_str(),
                    port.record->label().c_str(), opened.deviceText.c_str(), Progress::decibels(port.peak[0]).c_str(),
                    Progress::decibels(port.peak[1]).c_str());
        underruns += port.underruns;
    }
    std::printf("underruns %lld\n", underruns);
    return 0;
}

}  // namespace kemoasio_tool
