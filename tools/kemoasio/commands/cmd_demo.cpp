// kemoasio demo: the typical road on the virtual Fast Track Ultra. Records
// microphone pair 1-2 for two seconds while playing a tone to analog outputs
// 1-2, writes demo.wav and sums up what moved.
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <string>

#include "base/errors.h"
#include "base/report.h"
#include "commands/commands.h"
#include "device/presets.h"
#include "engine/engine.h"
#include "engine/progress.h"
#include "engine/stop_signal.h"
#include "files/audio_file.h"

namespace kemoasio_tool {
namespace {

// Picks a virtual driver unless one was chosen, finds the model's device, opens one stream with an
// input and an output pair, and runs both for a fixed number of frames. During runStreams the sink
// hands incoming frames to the WAV writer, while the source computes the tone from a running frame
// counter. Both lambdas refer to locals of runDemo, which have to live until the run ends. The
// command registration only ties the options to the command line; the work starts when the
// returned function is called.
constexpr int64_t kDemoFrames = 2 * kSampleRate;
constexpr double kToneHz = 440.0;
constexpr double kToneLevel = 0.5;  // -6 dBFS

struct DemoOptions {
    SessionOptions session;  // without --virtual: the Fast Track Ultra preset
    std::string output = "demo.wav";
    RecordFormat format;
};

int runDemo(const DemoOptions& options) {
    SessionOptions sessionOptions = options.session;
    // Changes a copy of the session options, and a --virtual given by the user is left as it is.
    if (!sessionOptions.virtualDrivers) sessionOptions.virtualDrivers = findPreset("ftu").string();
    Session session(sessionOptions);

    // The index counts from 0 and is negative when there is no such device; the text and
    // deviceRate take index + 1.
    const int index = ASIO_FindKemoDevice(KEMO_DEVICE_FTU);
    if (index < 0)
        throw ToolError("the M-Audio Fast Track Ultra is not present" + Session::because("ASIO_FindKemoDevice"));
    const std::string deviceText = "M-Audio Fast Track Ultra (device " + std::to_string(index + 1) + ")";

    // One record for microphone pair 1-2, one for analog outputs 1-2, on one stream.
    DeviceStream stream(deviceText, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, session.deviceRate(index + 1));
    PairRecord& mic = stream.addInput(KEMO_CHANS_ANALOG12, "mic 1-2");
    PairRecord& analog = stream.addOutput(KEMO_CHANS_ANALOG12, "analog 1-2");
    // Comes after both pairs have been added and before the writer is made, so a throw here ends
    // the demo with no writer.
    stream.openKnown(KEMO_DEVICE_FTU);

    AudioWriter wav(options.output, 2, options.format);
    std::vector<InputPort> inputs{{&mic, nullptr, kDemoFrames}};
    inputs.front().sink = [&wav](const int32_t* frames, int64_t count) { wav.write(frames, count); };

    int64_t toneFrame = 0;
    std::vector<OutputPort> outputs{{&analog, nullptr}};
    outputs.front().source = [&toneFrame](int16_t* frames, int64_t max) {
        // Once 96000 frames are out this gives 0. With 95232 sent and a max of 1024, the call
        // writes the last 768.
        const int64_t count = std::min(max, kDemoFrames - toneFrame);
        for (int64_t i = 0; i < count; ++i, ++toneFrame) {
            // The phase comes from the frame number, not from a running sum, so it goes on
            // smoothly from call to call and rounding errors do not pile up.
            const double phase = 2.0 * std::numbers::pi * kToneHz * static_cast<double>(toneFrame) / kSampleRate;
            // The product stays within 16383.5 either way, so the rounded value fits int16_t
            // without clamping.
            const auto sample = static_cast<int16_t>(std::lround(kToneLevel * 32767.0 * std::sin(phase)));
            frames[2 * i] = sample;
            frames[2 * i + 1] = sample;
        }
        return count;
    };

    RunPlan plan;
    plan.title = "demo";
    plan.totalSeconds = static_cast<double>(kDemoFrames) / kSampleRate;
    const RunResult result = runStreams(stream, inputs, outputs, plan);
    wav.close();

    const InputPort& in = inputs.front();
    OutputPort& out = outputs.front();
    report("demo on the virtual %s\n", deviceText.c_str());
    if (result.interrupted) report("stopped by %s after %.3f s\n", stopCause().c_str(), result.seconds);
    report("  recorded  %lld frames (%.3f s) from mic 1-2 into %s\n", static_cast<long long>(in.frames),
           static_cast<double>(in.frames) / kSampleRate, wav.path().c_str());
    report("  played    %lld frames (%.3f s) of a %.0f Hz tone to analog 1-2\n",
           static_cast<long long>(framesPlayed(out)), static_cast<double>(framesPlayed(out)) / kSampleRate, kToneHz);
    report("  drops     %lld input overruns, %lld output underruns\n", static_cast<long long>(in.overruns),
           static_cast<long long>(out.underruns));
    // Both channels of the tone carry the same samples, so one peak stands for the two.
    report("  peaks     mic 1 %s dBFS, mic 2 %s dBFS; tone %s dBFS\n", Progress::decibels(in.peak[0]).c_str(),
           Progress::decibels(in.peak[1]).c_str(), Progress::decibels(out.peak[0]).c_str());
    return result.interrupted ? stopStatus() : 0;
}

}  // namespace

Subcommand addDemoCommand(CLI::App& app) {
    auto options = std::make_shared<DemoOptions>();
    CLI::App* command = app.add_subcommand(
        "demo", "Record mic 1-2 of the virtual Fast Track Ultra for 2 s while playing a tone; writes demo.wav");
    command->add_option("-o,--output", options->output, "The WAV file (default demo.wav)");
    // The parser writes into *options after addDemoCommand has returned; the shared pointer held
    // by this lambda keeps that object alive until the command runs.
    return {command, [options](const SessionOptions& session) {
                options->session = session;
                return runDemo(*options);
            }};
}

}  // namespace kemoasio_tool
