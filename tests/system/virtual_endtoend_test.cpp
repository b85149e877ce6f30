// Audio from end to end on the virtual drivers with their clock running:
// the host opens records, starts the stream and keeps its ends of the ring
// buffers from its own thread while the audio thread serves them. The round
// trip through a loop is round_trip_test.cpp, on every back end.
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KemoASIO.h"
#include "devices/device_tables.h"
#include "support/open_fixture.h"

namespace kemo::test {
using namespace kemo::devices;

namespace {

using namespace std::chrono_literals;

constexpr size_t kWanted = 24000;  // half a second of audio

class EndToEnd : public LibraryOn {};

TEST_F(EndToEnd, EachInputRecordReceivesItsTwoChannelsFrameAfterFrame) {
    start({fastTrackUltra("counter")}, /*manualClock=*/false);
    HostRecord mic12(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12);
    HostRecord mic34(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG34);
    HostRecord out(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12);
    Rwbl* h = nullptr;
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, mic12.get(), &h), 0);
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, mic34.get(), &h), 0);
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, out.get(), &h), 0);
    ASSERT_EQ(ASIO_StartStream(h), 0);
    ASSERT_EQ(ASIO_StreamActive(h), 1);

    std::vector<int32_t> got12, got34;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while ((got12.size() < 2 * kWanted || got34.size() < 2 * kWanted) && std::chrono::steady_clock::now() < deadline) {
        for (auto [record, into] : {std::pair{&mic12, &got12}, std::pair{&mic34, &got34}}) {
            const std::vector<int32_t> chunk = drainInput(*record);
            into->insert(into->end(), chunk.begin(), chunk.end());
        }
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(ASIO_AbortStream(h), 0);
    ASSERT_GE(got12.size(), 2 * kWanted);
    ASSERT_GE(got34.size(), 2 * kWanted);
    for (size_t f = 0; f < kWanted; ++f) {
        ASSERT_EQ(got12[2 * f], counterSample(0, f)) << "frame " << f;
        ASSERT_EQ(got12[2 * f + 1], counterSample(1, f)) << "frame " << f;
        ASSERT_EQ(got34[2 * f], counterSample(2, f)) << "frame " << f;
        ASSERT_EQ(got34[2 * f + 1], counterSample(3, f)) << "frame " << f;
    }
    EXPECT_EQ(ASIO_CloseAudioStream(mic12.get()), 0);
    EXPECT_EQ(ASIO_CloseAudioStream(mic34.get()), 0);
    EXPECT_EQ(ASIO_CloseAudioStream(out.get()), 0);
}

}  // namespace
}  // namespace kemo::test
