// A host that frees each record as soon as ASIO_CloseAudioStream returns,
// while the device's stream keeps running for its other records. Under
// AddressSanitizer a pass that still touched a freed record would be a
// use after free; under ThreadSanitizer an unordered access would be a race.
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "KemoASIO.h"
#include "devices/device_tables.h"
#include "support/open_fixture.h"

namespace kemo::test {
using namespace kemo::devices;

namespace {

using namespace std::chrono_literals;

class CloseAndFree : public LibraryOn {};

TEST_F(CloseAndFree, RecordsFreedRightAfterCloseWhileTheStreamRuns) {
    start({fastTrackUltra("counter")}, /*manualClock=*/false);
    // Keeps the stream open and running across all the closes.
    HostRecord keeper(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12);
    Rwbl* h = nullptr;
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, keeper.get(), &h), 0);
    ASSERT_EQ(ASIO_StartStream(h), 0);

    std::mt19937 rng(7);
    const KemoDevInfo& e = kemoDevInfo[KEMO_DEVICE_FTU];
    for (int round = 0; round < 300; ++round) {
        auto mic12 = std::make_unique<HostRecord>(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 12);
        auto mic34 = std::make_unique<HostRecord>(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG34, 1 << 12);
        auto out34 = std::make_unique<HostRecord>(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG34, 1 << 12);
        writeOutput(*out34, std::vector<int16_t>(2 * 1024, 3));
        Rwbl* h1 = nullptr;
        Rwbl* h2 = nullptr;
        Rwbl* h3 = nullptr;
        ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG14, mic12->get(), &h1), 0);
        ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG14, mic34->get(), &h2), 0);
        ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG14, out34->get(), &h3), 0);
        if (ASIO_StreamActive(h) == 0) {
            // The first round reopened the stream for four outputs.
            ASSERT_EQ(ASIO_StartStream(h), 0);
        }
        // Let some passes serve them. Then, just as a pass has written the
        // first input record, close the output record that the same pass
        // reaches last, and free it at once; the others at random moments.
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 6000));
        std::atomic_ref<int32_t> written(mic12->rwbl.ring.writeIndex);
        const int32_t before = written.load(std::memory_order_acquire);
        const auto giveUp = std::chrono::steady_clock::now() + 1s;
        while (written.load(std::memory_order_acquire) == before && std::chrono::steady_clock::now() < giveUp) {
        }
        ASSERT_EQ(ASIO_CloseAudioStream(h3), 0);
        out34.reset();
        ASSERT_EQ(ASIO_CloseAudioStream(h1), 0);
        mic12.reset();
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 3000));
        ASSERT_EQ(ASIO_CloseAudioStream(h2), 0);
        mic34.reset();
        ASSERT_EQ(e.streamOpen, 1);
    }
    EXPECT_EQ(ASIO_StreamActive(h), 1);
    EXPECT_EQ(ASIO_CloseAudioStream(h), 0);
    EXPECT_EQ(e.streamOpen, 0);
}

}  // namespace
}  // namespace kemo::test
