// Gaps in a stream's buffers as the audio thread counts them: from the
// buffers' times and from PortAudio's overflow and underflow flags.
#include "backend/dropout_counter.h"

#include <ostream>
#include <vector>

#include <gtest/gtest.h>

namespace kemo::backend {
namespace {

constexpr double kRate = 48000;
constexpr unsigned long kFrames = 256;

struct Buffer {
    double frame;  // the time of its first frame, in frames
    PaStreamCallbackFlags status = 0;
};

struct DropoutCase {
    const char* name;
    std::vector<Buffer> buffers;
    bool hasInput;
    bool timed;  // false: the driver gives no times (0)
    std::uint32_t gaps;
    std::uint32_t frames;
};
void PrintTo(const DropoutCase& c, std::ostream* os) { *os << c.name; }

class Dropouts : public ::testing::TestWithParam<DropoutCase> {};

TEST_P(Dropouts, AreCountedWithTheFramesLost) {
    DropoutCounter counter;
    counter.setSampleRate(kRate);
    const DropoutCase& c = GetParam();
    for (const Buffer& b : c.buffers) {
        PaStreamCallbackTimeInfo time{};
        // Input times lie a latency before output times; only the side the stream has counts.
        const double seconds = c.timed ? 1.0 + b.frame / kRate : 0;
        time.inputBufferAdcTime = c.hasInput ? seconds : 0;
        time.outputBufferDacTime = c.hasInput ? 99.0 : seconds;
        counter.count(kFrames, &time, b.status, c.hasInput);
    }
    EXPECT_EQ(counter.totals().gaps, c.gaps);
    EXPECT_EQ(counter.totals().frames, c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Dropouts,
    ::testing::Values(
        DropoutCase{"steady", {{1000}, {1256}, {1512}, {1768}}, true, true, 0, 0},
        DropoutCase{"steadyOutputOnly", {{1000}, {1256}, {1512}}, false, true, 0, 0},
        // A buffer up to one buffer late, then on time again: timing, not loss.
        DropoutCase{"jitter", {{1000}, {1256 + 200}, {1512}, {1768 - 100}}, true, true, 0, 0},
        DropoutCase{"twoBuffersSkipped", {{1000}, {1256}, {2024}, {2280}}, true, true, 1, 512},
        DropoutCase{"twoGaps", {{0}, {256 + 300}, {556 + 256}, {812 + 256 + 1000}}, true, true, 2, 1300},
        // The driver went back in time (a new time line): nothing was skipped.
        DropoutCase{"timeGoesBack", {{5000}, {0}, {256}}, true, true, 0, 0},
        // Flags are a gap of at least the flagged buffer; with a jump, the jump.
        DropoutCase{"overflowFlag", {{0}, {256, paInputOverflow}, {512}}, true, true, 1, 256},
        DropoutCase{"underflowFlag", {{0}, {256, paOutputUnderflow}}, false, true, 1, 256},
        DropoutCase{"flagWithJump", {{0}, {256 + 1024, paInputOverflow | paOutputUnderflow}}, true, true, 1, 1024},
        // A driver that gives no times leaves only its flags.
        DropoutCase{"noTimes", {{0}, {256, paInputOverflow}, {2048}}, true, false, 1, 256}));

TEST(Dropouts, RestartStartsANewTimeLine) {
    DropoutCounter counter;
    counter.setSampleRate(kRate);
    PaStreamCallbackTimeInfo time{};
    time.inputBufferAdcTime = 1.0;
    counter.count(kFrames, &time, 0, true);
    counter.restart();  // stopped for ten seconds
    time.inputBufferAdcTime = 11.0;
    counter.count(kFrames, &time, 0, true);
    EXPECT_EQ(counter.totals().gaps, 0u);
}

}  // namespace
}  // namespace kemo::backend
