// kemoasio loopback: a known pattern out on one pair, found again on an input
// pair: the round-trip latency in frames and whether it came back bit-exact;
// once, a number of times, or until stopped.
#include <cmath>
#include <cstdio>
#include <optional>

#include "commands.h"
#include "engine.h"
#include "errors.h"
#include "models.h"
#include "pattern.h"
#include "report.h"
#include "stop_signal.h"

namespace kemoasio_tool {
namespace {

// How long the pattern may take to come back.
constexpr int64_t kListenFrames = kSampleRate;

// Look at interrupted first: when it is set, match may be empty or may hold an offset from which
// the waiting time has not been taken off.
struct Round {
    std::optional<PatternMatch> match;
    bool interrupted = false;
};

// One round on an open stream: waitFrames of silence (time for a person to
// connect the ports, which exist once the stream runs), then the pattern.
Round listen(Opened& opened, int64_t waitFrames, const std::vector<int16_t>& pattern) {
    // Frames handed out so far, silence and pattern together. The lambdas below hold references to
    // this and the other locals, so they must not be called after listen returns.
    int64_t sent = 0;
    std::vector<int32_t> captured;
    Round round;
    int64_t searchedAt = 0;

    std::vector<InputPort> inputs{{opened.inputs.front(), nullptr, waitFrames + kListenFrames + kPatternFrames}};
    inputs.front().sink = [&](const int32_t* frames, int64_t count) {
        captured.insert(captured.end(), frames, frames + count * 2);
    };
    std::vector<OutputPort> outputs{{opened.outputs.front(), nullptr}};
    outputs.front().source = [&](int16_t* frames, int64_t max) {
        // Never more than what is left of silence plus pattern, so once everything is sent the
        // count is 0. A single buffer may hold the end of the silence and the start of the
        // pattern: the frame at which sent equals waitFrames takes samples 0 and 1 of the pattern.
        const int64_t count = std::min(max, waitFrames + kPatternFrames - sent);
        for (int64_t i = 0; i < count; ++i, ++sent)
            for (int64_t c = 0; c < 2; ++c)
                frames[2 * i + c] =
                    sent < waitFrames ? int16_t{0} : pattern[static_cast<size_t>((sent - waitFrames) * 2 + c)];
        return count;
    };

    RunPlan plan;
    plan.title = "loopback";
    plan.totalSeconds = static_cast<double>(waitFrames + kListenFrames + kPatternFrames) / kSampleRate;
    // Once a match is stored the answer stays true and no further search is made. Until then the
    // whole recording is handed to the search each time, which is why it waits for 2048 new
    // frames.
    plan.done = [&] {
        // Look again once a few more buffers have come in.
        const int64_t frames = static_cast<int64_t>(captured.size() / 2);
        if (round.match || frames - searchedAt < 2048) return round.match.has_value();
        searchedAt = frames;
        round.match = findPatternExactly(captured, pattern);
        return round.match.has_value();
    };
    round.interrupted = runStreams(*opened.stream, inputs, outputs, plan).interrupted;
    if (round.interrupted) return round;
    // The exact search may have found nothing because the samples came back altered, or because
    // the last frames arrived after its last attempt. This final search covers the complete
    // recording.
    if (!round.match) round.match = findPattern(captured, pattern);
    // The offset counts from the first captured frame, but the pattern set out only after the
    // silence: found at frame 97024 after a wait of 96000 frames, it took 1024.
    if (round.match) round.match->offset -= waitFrames;
    return round;
}

// The first printf leaves its line open and either branch ends it. A latency of three times
// kFramesPerBuffer reads "3 whole buffers", one and a half times reads "1.50 buffers".
void printLatency(const PatternMatch& match) {
    const long long latency = match.offset;
    std::printf("round-trip latency: %lld frames (%.3f ms)", latency,
                1000.0 * static_cast<double>(latency) / kSampleRate);
    if (latency % kFramesPerBuffer == 0)
        std::printf(", %lld whole buffer%s of %d frames\n", latency / kFramesPerBuffer,
                    latency / kFramesPerBuffer == 1 ? "" : "s", kFramesPerBuffer);
    else
        std::printf(", %.2f buffers of %d frames\n", static_cast<double>(latency) / kFramesPerBuffer, kFramesPerBuffer);
}

// The two tests are independent: the correlation line appears only when the value is not exactly
// 1, the bit-exact line in either case. The totals are twice kPatternFrames because each frame
// holds two samples.
void printExactness(const PatternMatch& match) {
    if (match.correlation != 1)
        std::printf("found by correlation %.3f: the samples came back changed%s\n", match.correlation,
                    match.correlation < 0 ? " and inverted" : "");
    if (match.differing == 0)
        std::printf("bit-exact: yes, all %lld samples came back unchanged\n",
                    static_cast<long long>(kPatternFrames * 2));
    else
        std::printf("bit-exact: no, %lld of %lld samples differ (largest difference %d in 16-bit steps)\n",
                    static_cast<long long>(match.differing), static_cast<long long>(kPatternFrames * 2), match.largest);
}

}  // namespace

int runLoopback(const LoopbackOptions& options) {
    if (!options.device.model.empty()) modelByKey(options.device.model);
    // Written as a negated comparison so that NaN is refused too; waitSeconds < 0 would let it
    // through.
    if (!(options.waitSeconds >= 0) || options.waitSeconds > 3600)
        throw usageError("--wait takes seconds from 0 to 3600");
    if (options.repeat < 0) throw usageError("--repeat takes a number of rounds, or 0 to go on until stopped");
    Session session(options.session);
    Needs needs;
    needs.inputs = true;
    needs.singleInputPair = true;
    needs.outputChannels = 2;
    const std::vector<int16_t> pattern = makePattern();

    // With repeat 0 the condition always holds, and the loop is left only by a stop or an
    // exception.
    for (int round = 1; options.repeat == 0 || round <= options.repeat; ++round) {
        // A fresh stream each round, so that no round sees what the last one left in the ring buffers.
        Opened opened = openChoice(session, options.device, needs);
        const std::string out = opened.outputs.front()->label();
        const std::string in = opened.inputs.front()->label();
        int64_t waitFrames = 0;
        // Only the first round waits; later rounds begin with the pattern at once.
        if (round == 1 && options.waitSeconds > 0) {
            waitFrames = static_cast<int64_t>(std::llround(options.waitSeconds * kSampleRate));
            report("the stream of %s runs: connect %s to %s within %.1f s\n", opened.deviceText.c_str(), out.c_str(),
                   in.c_str(), options.waitSeconds);
        }
        const Round result = listen(opened, waitFrames, pattern);
        // Comes before the test for a match, since an interrupted round may have none and that
        // alone is not a failed loopback.
        if (result.interrupted) {
            // From the second round on, at least one result has been printed, so a stop is an
            // ordinary end with its own exit status. In the first round nothing was measured, and
            // the stop is reported as an error.
            if (round > 1) return stopStatus();
            throw ToolError("stopped by " + stopCause() + " before the pattern came back");
        }
        // One round without a match ends the whole run, even when more rounds were asked for. The
        // "1 s" in the message is kListenFrames put into words, so the two have to be changed
        // together.
        if (!result.match)
            throw ToolError("the pattern played to " + out + " did not come back on " + in + " of " +
                            opened.deviceText +
                            " within 1 s: connect that output to that input (a cable, a JACK connection, or the "
                            "virtual drivers' \"loopback\" signal)");
        if (round == 1)
            std::printf("loopback on %s: %lld frames of noise out on %s, back on %s\n", opened.deviceText.c_str(),
                        static_cast<long long>(kPatternFrames), out.c_str(), in.c_str());
        // Rounds are numbered unless exactly one was asked for, so also when running until
        // stopped.
        if (options.repeat != 1) std::printf("round %d: ", round);
        printLatency(*result.match);
        printExactness(*result.match);
        // stdout is usually fully buffered when it goes to a pipe or a file; without the flush,
        // the results of a long run would show up there late and in blocks.
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace kemoasio_tool
