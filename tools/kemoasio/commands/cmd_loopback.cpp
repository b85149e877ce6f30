// kemoasio loopback: a known pattern out on one pair, found again on an input
// pair: the round-trip latency in frames and whether it came back bit-exact;
// once, a number of times, or until stopped.
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/errors.h"
#include "base/report.h"
#include "base/tool_output.h"
#include "cli/command_options.h"
#include "cli/values.h"
#include "commands/commands.h"
#include "commands/pattern.h"
#include "commands/summary_json.h"
#include "device/models.h"
#include "engine/engine.h"
#include "engine/stop_signal.h"

namespace kemoasio_tool {
namespace {

// How long the pattern may take to come back.
constexpr int64_t kListenFrames = kSampleRate;

// Rounds follow each other on one running stream (stopping it would drop
// the JACK connections a person made): round k plays the pattern at
// wait + k * kRoundFrames and looks for it in the input frames from there.
constexpr int64_t kRoundFrames = kPatternFrames + kListenFrames;

void printLatency(const PatternMatch& match);
void printExactness(const PatternMatch& match);

struct Rounds {
    int64_t waitFrames = 0;
    int repeat = 1;                                     // 0: until stopped
    bool json = false;                                  // --json: one document at the end instead of lines
    nlohmann::json measured = nlohmann::json::array();  // the rounds, for --json
    std::string deviceText, out, in;
    const std::vector<int16_t>* pattern = nullptr;
    int done = 0;              // rounds measured and printed
    int64_t capturedFrom = 0;  // input frame that captured[0] holds
};

// Frame `frame` of the output: silence, then the pattern once each round.
int16_t outputSample(const Rounds& rounds, int64_t frame, int64_t channel) {
    const int64_t pos = frame - rounds.waitFrames;
    if (pos < 0) return 0;
    const int64_t offset = pos % kRoundFrames;
    if (offset >= kPatternFrames) return 0;
    return (*rounds.pattern)[static_cast<size_t>(offset * 2 + channel)];
}

// Looks for the current round's pattern in what came in; prints the round
// once found; throws when its window passed without it.
void searchRound(Rounds& rounds, const std::vector<int32_t>& captured, int64_t& searchedAt, bool last = false) {
    const int64_t first = rounds.waitFrames + rounds.done * kRoundFrames - rounds.capturedFrom;
    const int64_t have = static_cast<int64_t>(captured.size() / 2) - first;
    if (!last && (have < kPatternFrames || have - searchedAt < 2048)) return;
    searchedAt = have;
    const int64_t frames = std::max<int64_t>(0, std::min(have, kRoundFrames));
    const std::vector<int32_t> window(captured.begin() + static_cast<std::ptrdiff_t>(first * 2),
                                      captured.begin() + static_cast<std::ptrdiff_t>((first + frames) * 2));
    std::optional<PatternMatch> match = findPatternExactly(window, *rounds.pattern);
    if (!match && (frames == kRoundFrames || last)) match = findPattern(window, *rounds.pattern);
    if (!match) {
        if (frames < kRoundFrames && !last) return;
        throw ToolError("the pattern played to " + rounds.out + " did not come back on " + rounds.in + " of " +
                        rounds.deviceText +
                        " within 1 s: connect that output to that input (a cable, a JACK connection, or the "
                        "virtual drivers' \"loopback\" signal)");
    }
    ++rounds.done;
    searchedAt = 0;
    if (rounds.json) {
        rounds.measured.push_back({{"round", rounds.done},
                                   {"latencyFrames", match->offset},
                                   {"latencyMs", 1000.0 * static_cast<double>(match->offset) / kSampleRate},
                                   {"bitExact", match->differing == 0},
                                   {"samples", kPatternFrames * 2},
                                   {"differingSamples", match->differing},
                                   {"largestDifference", match->largest},
                                   {"correlation", match->correlation}});
        return;
    }
    if (rounds.done == 1)
        output("loopback on %s: %lld frames of noise out on %s, back on %s\n", rounds.deviceText.c_str(),
               static_cast<long long>(kPatternFrames), rounds.out.c_str(), rounds.in.c_str());
    if (rounds.repeat != 1) output("round %d: ", rounds.done);
    printLatency(*match);
    printExactness(*match);
    flushOutput();
}

// --json: what was measured, as one document.
void printJson(const Rounds& rounds) {
    const nlohmann::json all = {{"device", rounds.deviceText},
                                {"output", rounds.out},
                                {"input", rounds.in},
                                {"patternFrames", kPatternFrames},
                                {"rounds", rounds.measured}};
    printDocument(all);
}

// Runs every round; returns true when a signal stopped it.
bool measure(Opened& opened, Rounds& rounds) {
    int64_t sent = 0;
    std::vector<int32_t> captured;
    int64_t searchedAt = 0;
    const int64_t total = rounds.repeat == 0 ? -1 : rounds.waitFrames + rounds.repeat * kRoundFrames;

    std::vector<InputPort> inputs{{opened.inputs.front(), nullptr, total}};
    inputs.front().sink = [&](const int32_t* frames, int64_t count) {
        captured.insert(captured.end(), frames, frames + count * 2);
    };
    std::vector<OutputPort> outputs{{opened.outputs.front(), nullptr}};
    outputs.front().source = [&](int16_t* frames, int64_t max) {
        const int64_t count = total < 0 ? max : std::min(max, total - sent);
        for (int64_t i = 0; i < count; ++i, ++sent)
            for (int64_t c = 0; c < 2; ++c) frames[2 * i + c] = outputSample(rounds, sent, c);
        return count;
    };

    RunPlan plan;
    plan.title = "loopback";
    if (total > 0) plan.totalSeconds = static_cast<double>(total) / kSampleRate;
    plan.done = [&] {
        const int before = rounds.done;
        searchRound(rounds, captured, searchedAt);
        if (rounds.done > before) {
            // Frames before the next round are no longer needed.
            const int64_t next = rounds.waitFrames + rounds.done * kRoundFrames;
            const int64_t drop = std::min(next - rounds.capturedFrom, static_cast<int64_t>(captured.size() / 2));
            captured.erase(captured.begin(), captured.begin() + static_cast<std::ptrdiff_t>(drop * 2));
            rounds.capturedFrom += drop;
        }
        return rounds.repeat != 0 && rounds.done >= rounds.repeat;
    };
    if (runStreams(*opened.stream, inputs, outputs, plan).interrupted) return true;
    // The frames that came in with the stop complete the last round.
    if (rounds.repeat != 0 && rounds.done < rounds.repeat) searchRound(rounds, captured, searchedAt, true);
    return false;
}

void printLatency(const PatternMatch& match) {
    const long long latency = match.offset;
    output("round-trip latency: %lld frames (%.3f ms)", latency, 1000.0 * static_cast<double>(latency) / kSampleRate);
    if (latency % kFramesPerBuffer == 0)
        output(", %lld whole buffer%s of %d frames\n", latency / kFramesPerBuffer,
               latency / kFramesPerBuffer == 1 ? "" : "s", kFramesPerBuffer);
    else
        output(", %.2f buffers of %d frames\n", static_cast<double>(latency) / kFramesPerBuffer, kFramesPerBuffer);
}

void printExactness(const PatternMatch& match) {
    if (match.correlation != 1)
        output("found by correlation %.3f: the samples came back changed%s\n", match.correlation,
               match.correlation < 0 ? " and inverted" : "");
    if (match.differing == 0)
        output("bit-exact: yes, all %lld samples came back unchanged\n", static_cast<long long>(kPatternFrames * 2));
    else
        output("bit-exact: no, %lld of %lld samples differ (largest difference %d in 16-bit steps)\n",
               static_cast<long long>(match.differing), static_cast<long long>(kPatternFrames * 2), match.largest);
}

struct LoopbackOptions {
    SessionOptions session;
    DeviceChoice device;
    double waitSeconds = 0;  // --wait: time to connect the ports before the first round
    int repeat = 1;          // --repeat: rounds; 0 repeats until stopped
    bool json = false;       // --json
};

int runLoopback(const LoopbackOptions& options) {
    if (!options.device.model.empty()) modelByKey(options.device.model);
    if (!(options.waitSeconds >= 0) || options.waitSeconds > 3600)
        throw usageError("--wait takes seconds from 0 to 3600");
    if (options.repeat < 0) throw usageError("--repeat takes a number of rounds, or 0 to go on until stopped");
    Session session(options.session);
    Needs needs;
    needs.inputs = true;
    needs.singleInputPair = true;
    needs.outputChannels = 2;
    const std::vector<int16_t> pattern = makePattern();
    Opened opened = openChoice(session, options.device, needs);
    Rounds rounds;
    rounds.repeat = options.repeat;
    rounds.json = options.json;
    rounds.pattern = &pattern;
    rounds.deviceText = opened.deviceText;
    rounds.out = opened.outputs.front()->label();
    rounds.in = opened.inputs.front()->label();
    if (options.waitSeconds > 0) {
        rounds.waitFrames = static_cast<int64_t>(std::llround(options.waitSeconds * kSampleRate));
        report("the stream of %s runs: connect %s to %s within %.1f s\n", opened.deviceText.c_str(), rounds.out.c_str(),
               rounds.in.c_str(), options.waitSeconds);
    }
    const bool stopped = measure(opened, rounds);
    if (rounds.json && rounds.done > 0) printJson(rounds);
    if (stopped) {
        if (rounds.done == 0) throw ToolError("stopped by " + stopCause() + " before the pattern came back");
        return stopStatus();
    }
    return 0;
}

}  // namespace

Subcommand addLoopbackCommand(CLI::App& app) {
    auto options = std::make_shared<LoopbackOptions>();
    CLI::App* command = app.add_subcommand(
        "loopback",
        "Play a known pattern to an output pair, find it on an input pair, report latency and bit-exactness");
    addDeviceOptions(command, options->device, true, true);
    command->add_option("--out-pair", options->device.outPair,
                        "The output pair of a model that carries the pattern: 1-2 (default), 3-4, ...");
    addDurationOption(command, "--wait", options->waitSeconds,
                      "Run the stream this long before the first pattern, to connect ports: seconds (5, 1.5), 5s, "
                      "500ms, 2m or 1:30");
    command->add_option("--repeat", options->repeat, "Measure this many times (default 1); 0 measures until Ctrl-C")
        ->check(wholeNumberValue());
    command->add_flag("--json", options->json, "Print the measurements as one JSON document at the end");
    return {command, [options](const SessionOptions& session) {
                options->session = session;
                return runLoopback(*options);
            }};
}

}  // namespace kemoasio_tool
