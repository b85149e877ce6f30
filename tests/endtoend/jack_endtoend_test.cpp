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
#include <string>
#include <thread>
#include <vector>

#include "KemoASIO.h"
#include "backend/backend.h"
#include "backend/jack_server.h"
#include "open/open_fixture.h"
#include "support/test_env.h"

namespace kemo::test {
namespace {

using namespace std::chrono_literals;

// The back end's index of the JACK device, or -1.
int findJackDevice() {
    for (PaDeviceIndex d = 0; d < backend::deviceCount(); ++d) {
        const PaDeviceInfo* info = backend::deviceInfo(d);
        // The host API is not part of the back end's calls; PortAudio itself knows it.
        const PaHostApiInfo* api = info ? Pa_GetHostApiInfo(info->hostApi) : nullptr;
        if (api != nullptr && api->type == paJACK && info->maxInputChannels >= 8 && info->maxOutputChannels >= 8)
            return d;
    }
    return -1;
}

std::vector<std::string> streamPorts(jack_client_t* client, unsigned long flags) {
    std::vector<std::string> names;
    const char** list = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags);
    for (const char** p = list; p && *p; ++p)
        if (std::strncmp(*p, "system:", 7) != 0) names.emplace_back(*p);
    if (list) jack_free(list);
    return names;
}

int16_t sequenceValue(size_t m) { return static_cast<int16_t>(1000 + m % 20000); }

// 16-bit samples come back as 32-bit ones, give or take PortAudio's rounding.
long asPlayed(int32_t sample) { return std::lround(static_cast<double>(sample) / 65536.0); }

TEST(JackEndToEnd, GenericDeviceRoundTrip) {
    JackServer& server = jackServer();
    ASSERT_EQ(server.failure(), "");
    ScopedEnv noVirtual("KEMOASIO_VIRTUAL_DRIVERS", std::nullopt);
    ASSERT_EQ(ASIO_Initialize(), 0);
    const int devId = findJackDevice();
    ASSERT_GE(devId, 0) << "no JACK device";
    ASSERT_LT(devId, 32);

    static GenericDeviceInfo info;  // 133 kB: not on the stack
    ASSERT_EQ(ASIO_GetGenericDeviceInfo(&info), 0);
    // Device inputs 4 and 5, outputs 7 and 8: not the first channels either way.
    GenericDeviceSetup setup = genericPairSetup(devId + 1, info.devices[devId].name, 4, 7);
    HostRecord in(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 18);
    HostRecord out(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12, 1 << 16);
    Rwbl* h = nullptr;
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, in.get(), &h), 0);
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, out.get(), &h), 0);

    SequencePlayer player(sequenceValue);
    auto topUp = [&] { player.topUp(out); };
    topUp();
    ASSERT_EQ(ASIO_StartStream(h), 0);

    // The stream's ports: the device's channels up to the highest selector.
    jack_client_t* client = server.client();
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

    // Once the connection carries the host's frames, every frame comes back
    // with its pair intact (the right channel the negated left) and in the
    // order played. A JACK server without real-time scheduling may miss a
    // cycle under load, which shows as a jump in the sequence: a few are
    // tolerated, a broken pair never.
    size_t first = 0;
    while (first < got.size() / 2 && asPlayed(got[2 * first]) == 0) ++first;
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
