// The round trip through the PortAudio driver on a private JACK server:
// a generic device opened with the host's channel lists, the stream's own
// output ports connected back to its input ports, and the host's frames
// coming back on its input record.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KemoASIO.h"
#include "backend/backend.h"
#include "support/jack_server_fixture.h"
#include "support/open_fixture.h"
#include "support/test_env.h"

namespace kemo::test {
namespace {

using namespace std::chrono_literals;

int16_t sequenceValue(size_t m) { return static_cast<int16_t>(1000 + m % 20000); }

// 16-bit samples come back as 32-bit ones, give or take PortAudio's rounding.
long asPlayed(int32_t sample) { return std::lround(static_cast<double>(sample) / 65536.0); }

void stopLibrary() {
    ASIO_Terminate();
    // Also the back-end starts of an initialise that failed half-way.
    for (int guard = 0; guard < 64 && backend::terminate() != paNotInitialized; ++guard) {
    }
}

// The library started on the program's JACK server, and the host's records.
// A test that fails half-way leaves nothing behind: the teardown terminates
// the library (and the back end), so the next test, or the next repeat,
// starts afresh; and the records belong to the fixture, so they outlive that
// terminate and the audio thread never writes into freed storage.
class JackLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        noVirtual_ = std::make_unique<ScopedEnv>("KEMOASIO_VIRTUAL_DRIVERS", std::nullopt);
        std::string why;
        devId = startWithJackDevice([] { return ASIO_Initialize() == 0; }, stopLibrary, why);
        ASSERT_GE(devId, 0) << "no JACK device: " << why;
        ASSERT_LT(devId, 32);
    }
    void TearDown() override {
        stopLibrary();
        noVirtual_.reset();
    }

    int devId = -1;
    HostRecord in{KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 18};
    HostRecord out{KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12, 1 << 16};

  private:
    std::unique_ptr<ScopedEnv> noVirtual_;
};

TEST_F(JackLibrary, GenericDeviceRoundTrip) {
    static GenericDeviceInfo info;  // 133 kB: not on the stack
    ASSERT_EQ(ASIO_GetGenericDeviceInfo(&info), 0);
    // Device inputs 4 and 5, outputs 7 and 8: not the first channels either way.
    GenericDeviceSetup setup = genericPairSetup(devId + 1, info.devices[devId].name, 4, 7);
    Rwbl* h = nullptr;
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, in.get(), &h), 0);
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, out.get(), &h), 0);

    SequencePlayer player(sequenceValue);
    auto topUp = [&] { player.topUp(out); };
    topUp();
    ASSERT_EQ(ASIO_StartStream(h), 0);

    // The stream's ports: the device's channels up to the highest selector.
    jack_client_t* client = jackServer().client();
    const std::vector<std::string> outs = streamPorts(client, JackPortIsOutput);
    const std::vector<std::string> ins = streamPorts(client, JackPortIsInput);
    ASSERT_GE(outs.size(), 8u);
    ASSERT_GE(ins.size(), 5u);
    ASSERT_EQ(jack_connect(client, outs[6].c_str(), ins[3].c_str()), 0);
    ASSERT_EQ(jack_connect(client, outs[7].c_str(), ins[4].c_str()), 0);

    std::vector<int32_t> got;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (got.size() < 2 * 48000 && std::chrono::steady_clock::now() < deadline) {
        topUp();
        const std::vector<int32_t> chunk = drainInput(in);
        got.insert(got.end(), chunk.begin(), chunk.end());
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(ASIO_AbortStream(h), 0);
    EXPECT_EQ(ASIO_CloseAudioStream(in.get()), 0);
    EXPECT_EQ(ASIO_CloseAudioStream(out.get()), 0);
    ASSERT_GE(got.size(), 2u * 48000) << "the stream did not run";

    // Once both connections carry the host's frames, every frame comes back
    // with its pair intact (the right channel the negated left) and in the
    // order played. The two connections are made one after the other and,
    // on a loaded machine, may take effect a cycle apart: the check starts
    // at the first frame on which both channels have come back. A JACK
    // server without real-time scheduling may miss a cycle under load, which
    // shows as a jump in the sequence: a few are tolerated, a broken pair never.
    size_t first = 0;
    while (first < got.size() / 2 && (asPlayed(got[2 * first]) == 0 || asPlayed(got[2 * first + 1]) == 0)) ++first;
    ASSERT_LT(first + 24000, got.size() / 2) << "the host's frames never came back";
    size_t brokenPairs = 0;
    size_t jumps = 0;
    long previous = asPlayed(got[2 * first]);
    for (size_t f = first; f < got.size() / 2; ++f) {
        const long left = asPlayed(got[2 * f]);
        if (asPlayed(got[2 * f + 1]) != -left) ++brokenPairs;
        if (f > first && left != 1000 + (previous - 1000 + 1) % 20000) ++jumps;
        previous = left;
    }
    const size_t frames = got.size() / 2 - first;
    EXPECT_EQ(brokenPairs, 0u) << "of " << frames << " frames from frame " << first;
    EXPECT_LE(jumps, frames / 256 / 20) << "sequence jumps in " << frames << " frames";
    EXPECT_EQ(ASIO_Terminate(), 0);
}

}  // namespace
}  // namespace kemo::test
