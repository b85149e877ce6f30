// kemoasio loopback: a known pattern out on one pair, found again on an input
// pair: the round-trip latency in frames and whether it came back bit-exact.
#include <cmath>
#include <cstdio>
#include <optional>

#include "commands.h"
#include "engine.h"
#include "errors.h"
#include "models.h"
#include "pattern.h"

namespace kemoasio_tool {
namespace {

// How long the pattern may take to come back.
constexpr int64_t kListenFrames = kSampleRate;

}  // namespace

int runLoopback(const LoopbackOptions& options) {
    if (!options.device.model.empty()) modelByKey(options.device.model);
    Session session(options.session);
    Needs needs;
    needs.inputs = true;
    needs.singleInputPair = true;
    needs.outputChannels = 2;
    Opened opened = openChoice(session, options.device, needs);

    const std::vector<int16_t> pattern = makePattern();
    int64_t patternSent = 0;
    std::vector<int32_t> captured;
    std::optional<PatternMatch> match;
    int64_t searchedAt = 0;

    std::vector<InputPort> inputs{{opened.inputs.front(), nullptr, kListenFrames + kPatternFrames}};
    inputs.front().sink = [&](const int32_t* frames, int64_t count) {
        captured.insert(captured.end(), frames, frames + count * 2);
    };
    std::vector<OutputPort> outputs{{opened.outputs.front(), nullptr}};
    outputs.front().source = [&](int16_t* frames, int64_t max) {
        const int64_t count = std::min(max, kPatternFrames - patternSent);
        std::copy_n(pattern.begin() + patternSent * 2, count * 2, frames);
        patternSent += count;
        return count;
    };

    RunPlan plan;
    plan.title = "loopback";
    plan.totalSeconds = static_cast<double>(kListenFrames + kPatternFrames) / kSampleRate;
    plan.done = [&] {
        // Look again once a few more buffers have come in.
        const int64_t frames = static_cast<int64_t>(captured.size() / 2);
        if (match || frames - searchedAt < 2048) return match.has_value();
        searchedAt = frames;
        match = findPatternExactly(captured, pattern);
        return match.has_value();
    };
    const RunResult result = runStreams(*opened.stream, inputs, outputs, plan);
    if (result.interrupted) throw ToolError("stopped by Ctrl-C before the pattern came back");
    if (!match) match = findPattern(captured, pattern);

    const std::string out = opened.outputs.front()->label();
    const std::string in = opened.inputs.front()->label();
    if (!match)
        throw ToolError("the pattern played to " + out + " did not come back on " + in + " of " + opened.deviceText +
                        " within 1 s: connect that output to that input (a cable, a JACK connection, or the virtual "
                        "drivers' \"loopback\" signal)");
    std::printf("loopback on %s: %lld frames of noise out on %s, back on %s\n", opened.deviceText.c_str(),
                static_cast<long long>(kPatternFrames), out.c_str(), in.c_str());
    const long long latency = match->offset;
    std::printf("round-trip latency: %lld frames (%.3f ms)", latency,
                1000.0 * static_cast<double>(latency) / kSampleRate);
    if (latency % kFramesPerBuffer == 0)
        std::printf(", %lld whole buffer%s of %d frames\n", latency / kFramesPerBuffer,
                    latency / kFramesPerBuffer == 1 ? "" : "s", kFramesPerBuffer);
    else
        std::printf(", %.2f buffers of %d frames\n", static_cast<double>(latency) / kFramesPerBuffer, kFramesPerBuffer);
    if (match->correlation != 1)
        std::printf("found by correlation %.3f: the samples came back changed%s\n", match->correlation,
                    match->correlation < 0 ? " and inverted" : "");
    if (match->differing == 0)
        std::printf("bit-exact: yes, all %lld samples came back unchanged\n",
                    static_cast<long long>(kPatternFrames * 2));
    else
        std::printf("bit-exact: no, %lld of %lld samples differ (largest difference %d in 16-bit steps)\n",
                    static_cast<long long>(match->differing), static_cast<long long>(kPatternFrames * 2),
                    match->largest);
    return 0;
}

}  // namespace kemoasio_tool
