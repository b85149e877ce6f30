// Audio from end to end on the virtual drivers with their clock running:
// the host opens records, starts the stream and keeps its ends of the ring
// buffers from its own thread while the audio thread serves them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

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

// The host's frames: a sequence that never is zero, so silence tells
// itself apart; the right channel carries the negated value.
int16_t sequenceValue(size_t m) { return static_cast<int16_t>(1 + m % 30000); }

TEST_F(EndToEnd, WhatTheHostPlaysComesBackOnTheMatchingInputRecord) {
    start({plain("Loop Interface", 4, 4, "loopback")}, /*manualClock=*/false);
    // Device channels 3 and 4 both ways: output pair 0 loops into input pair 0.
    GenericDeviceSetup setup = genericPairSetup(1, "Loop Interface", 3, 3);
    HostRecord in(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12);
    HostRecord out(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12);
    Rwbl* h = nullptr;
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, in.get(), &h), 0);
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, out.get(), &h), 0);

    SequencePlayer player(sequenceValue);
    auto topUp = [&] { player.topUp(out); };
    topUp();
    ASSERT_EQ(ASIO_StartStream(h), 0);

    std::vector<int32_t> got;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (got.size() < 2 * (kWanted + 1024) && std::chrono::steady_clock::now() < deadline) {
        topUp();
        const std::vector<int32_t> chunk = drainInput(in);
        got.insert(got.end(), chunk.begin(), chunk.end());
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(ASIO_AbortStream(h), 0);
    ASSERT_GE(got.size(), 2 * (kWanted + 1024));

    // The first buffer comes back one buffer later; then every frame the
    // host played, in order, without a gap.
    for (size_t f = 0; f < 256; ++f) ASSERT_EQ(got[2 * f], 0) << "frame " << f;
    for (size_t f = 256; f < kWanted + 1024; ++f) {
        const int32_t want = static_cast<int32_t>(static_cast<uint32_t>(sequenceValue(f - 256)) << 16);
        ASSERT_EQ(got[2 * f], want) << "frame " << f;
        ASSERT_EQ(got[2 * f + 1], -want) << "frame " << f;
    }
}

}  // namespace
}  // namespace kemo::test
