// The PortAudio driver on a private JACK server: the shared behaviour table,
// and a round trip through non-contiguous channel selectors with the
// stream's own JACK ports connected back to its inputs.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <jack/jack.h>

#include "backend/backend.h"
#include "backend_target.h"
#include "support/jack_server_fixture.h"
#include "support/stop_library.h"
#include "support/test_env.h"

namespace kemo::test {
namespace {

class JackTarget : public BackendTarget {
  public:
    const char* name() const override { return "PortAudio on JACK"; }
    PaDeviceIndex start() override {
        noVirtual_ = std::make_unique<ScopedEnv>("KEMOASIO_VIRTUAL_DRIVERS", std::nullopt);
        std::string why;
        const PaDeviceIndex device =
            startWithJackDevice([] { return backend::initialize() == paNoError; }, [] { backend::terminate(); }, why);
        EXPECT_NE(device, paNoDevice) << why;
        return device;
    }
    void finish() override { noVirtual_.reset(); }

  private:
    std::unique_ptr<ScopedEnv> noVirtual_;
};

}  // namespace

BackendTarget& backendTarget() {
    static JackTarget target;
    return target;
}

namespace {

using namespace std::chrono_literals;

// Plays a pattern on its two output channels and records its two inputs.
struct RoundTrip {
    static constexpr std::size_t kCapacity = 4 * 48000;  // frames recorded at most
    std::vector<std::int32_t> recorded = std::vector<std::int32_t>(2 * kCapacity);
    std::atomic<std::size_t> framesIn{0};
    std::uint64_t framesOut = 0;  // audio thread only

    static std::int16_t pattern(int channel, std::uint64_t m) {
        const auto step = channel == 0 ? 1u : 3u;
        return static_cast<std::int16_t>(static_cast<int>((m * step) % 20000u) - 10000 + channel * 77);
    }

    static int callback(const void* in, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user) {
        auto& r = *static_cast<RoundTrip*>(user);
        auto* o = static_cast<std::int16_t*>(out);
        for (unsigned long f = 0; f < frames; ++f, ++r.framesOut) {
            *o++ = pattern(0, r.framesOut);
            *o++ = pattern(1, r.framesOut);
        }
        const auto* i = static_cast<const std::int32_t*>(in);
        std::size_t have = r.framesIn.load(std::memory_order_relaxed);
        for (unsigned long f = 0; f < frames && have < kCapacity; ++f, ++have) {
            r.recorded[2 * have] = i[2 * f];
            r.recorded[2 * have + 1] = i[2 * f + 1];
        }
        r.framesIn.store(have, std::memory_order_release);
        return paContinue;
    }

    // The output frame whose pattern input frame f carries, or -1.
    std::int64_t sourceOf(std::size_t f) const {
        // 16-bit samples arrive as 32-bit ones, give or take PortAudio's rounding.
        const auto v0 = std::lround(static_cast<double>(recorded[2 * f]) / 65536.0);
        const auto v1 = std::lround(static_cast<double>(recorded[2 * f + 1]) / 65536.0);
        const std::uint64_t m = static_cast<std::uint64_t>(v0 + 10000) % 20000u;
        if (v0 < -10000 || v0 >= 10000) return -1;
        // Channel 0 fixes m modulo 20000; channel 1 must agree.
        if (v1 != pattern(1, m)) return -1;
        return static_cast<std::int64_t>(m);
    }
};

std::vector<std::string> ports(jack_client_t* client, const char* pattern, unsigned long flags) {
    std::vector<std::string> names;
    const char** list = jack_get_ports(client, pattern, JACK_DEFAULT_AUDIO_TYPE, flags);
    for (const char** p = list; p && *p; ++p) names.emplace_back(*p);
    if (list) jack_free(list);
    return names;
}

std::string join(const std::vector<std::string>& names) {
    std::string s;
    for (const auto& n : names) s += n + " ";
    return s;
}

// The back end started on the program's server for one test. The teardown
// terminates it however the test ended, so a failed test leaves neither a
// started back end nor a running stream for the next one; the round trip's
// recording belongs to the fixture, so the audio thread never writes into it
// after it is gone.
class JackBackend : public ::testing::Test {
  protected:
    void SetUp() override {
        device = backendTarget().start();
        ASSERT_GE(device, 0) << "no JACK device";
    }
    void TearDown() override {
        drainBackEnd();
        backendTarget().finish();
    }

    PaDeviceIndex device = paNoDevice;
    RoundTrip trip;
};

TEST_F(JackBackend, ChannelNamesNumberedFromOne) {
    const char* name = nullptr;
    EXPECT_EQ(backend::inputChannelName(device, 0, &name), paNoError);
    EXPECT_STREQ(name, "Input 1");
    EXPECT_EQ(backend::outputChannelName(device, 7, &name), paNoError);
    EXPECT_STREQ(name, "Output 8");
    const char* untouched = "untouched";
    EXPECT_EQ(backend::inputChannelName(device, 8, &untouched), paInvalidChannelCount);
    EXPECT_EQ(backend::outputChannelName(device, -1, &untouched), paInvalidChannelCount);
    EXPECT_EQ(backend::inputChannelName(backend::deviceCount(), 0, &untouched), paInvalidDevice);
    EXPECT_STREQ(untouched, "untouched");
}

TEST_F(JackBackend, SelectedChannelsComeBack) {
    jack_client_t* client = jackServer().client();

    int inSelectors[2] = {3, 4};
    int outSelectors[2] = {6, 7};
    backend::AsioStreamInfo inInfo{sizeof(backend::AsioStreamInfo), paASIO, backend::kAsioStreamInfoVersion,
                                   backend::kAsioUseChannelSelectors, inSelectors};
    backend::AsioStreamInfo outInfo{sizeof(backend::AsioStreamInfo), paASIO, backend::kAsioStreamInfoVersion,
                                    backend::kAsioUseChannelSelectors, outSelectors};
    const double latency = backend::deviceInfo(device)->defaultLowInputLatency;
    PaStreamParameters in{device, 2, paInt32, latency, &inInfo};
    PaStreamParameters out{device, 2, paInt16, latency, &outInfo};

    // The stream's own ports: those that are not the server's or the test's.
    const auto before = ports(client, nullptr, 0);
    PaStream* s = nullptr;
    ASSERT_EQ(backend::openStream(&s, &in, &out, 48000, 256, paClipOff, &RoundTrip::callback, &trip), paNoError);
    ASSERT_EQ(backend::startStream(s), paNoError);

    std::vector<std::string> streamOut, streamIn;
    for (const auto& p : ports(client, nullptr, JackPortIsOutput))
        if (p.rfind("system:", 0) != 0) streamOut.push_back(p);
    for (const auto& p : ports(client, nullptr, JackPortIsInput))
        if (p.rfind("system:", 0) != 0) streamIn.push_back(p);
    // Inputs up to selector 4 (5 ports), all 8 outputs up to selector 7.
    ASSERT_EQ(streamIn.size(), 5u) << join(streamIn) << "| before: " << join(before);
    ASSERT_EQ(streamOut.size(), 8u) << join(streamOut);

    // Device outputs 6 and 7 to device inputs 3 and 4; every other output
    // into input 3 as well, where anything but silence would spoil the pattern.
    ASSERT_EQ(jack_connect(client, streamOut[6].c_str(), streamIn[3].c_str()), 0);
    ASSERT_EQ(jack_connect(client, streamOut[7].c_str(), streamIn[4].c_str()), 0);
    for (int k = 0; k < 6; ++k)
        ASSERT_EQ(jack_connect(client, streamOut[static_cast<std::size_t>(k)].c_str(), streamIn[3].c_str()), 0);
    const std::size_t connectedAt = trip.framesIn.load();

    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (trip.framesIn.load() < connectedAt + 48000 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(backend::abortStream(s), paNoError);
    ASSERT_EQ(backend::closeStream(s), paNoError);
    const std::size_t recorded = trip.framesIn.load();
    ASSERT_GE(recorded, connectedAt + 48000) << "the stream did not run";

    // The pattern arrives within a few buffers of the connection and then
    // follows frame by frame. A JACK server without real-time scheduling
    // may miss a cycle on a loaded machine, which breaks the sequence for a
    // buffer; a fault of the layer breaks all of it.
    std::size_t first = connectedAt;
    while (first < recorded && trip.sourceOf(first) < 0) ++first;
    ASSERT_LT(first, recorded) << "the pattern never came back";
    EXPECT_LE(first, connectedAt + 16 * 256) << "came back only after " << (first - connectedAt) << " frames";
    std::size_t following = 0;
    for (std::size_t f = first + 1; f < recorded; ++f) {
        const std::int64_t m = trip.sourceOf(f);
        if (m >= 0 && m == (trip.sourceOf(f - 1) + 1) % 20000) ++following;
    }
    const std::size_t checked = recorded - first - 1;
    EXPECT_GE(static_cast<double>(following), 0.95 * static_cast<double>(checked))
        << following << " of " << checked << " frames continue the pattern";
}

// The name of PortAudio's JACK client, and so the prefix of every port of a
// stream, comes from KEMOASIO_JACK_CLIENT_NAME at each start; PortAudio's
// own name where it is unset, empty, or longer than JACK allows.
struct ClientNameCase {
    const char* name;
    std::optional<std::string> variable;
    std::string prefix;  // of the stream's ports
};
void PrintTo(const ClientNameCase& c, std::ostream* os) { *os << c.name; }

class JackClientName : public ::testing::TestWithParam<ClientNameCase> {
  protected:
    void TearDown() override { drainBackEnd(); }
    RoundTrip trip_;  // the stream's user data; the stream is never started
};

TEST_P(JackClientName, NamesTheStreamsPorts) {
    ScopedEnv noVirtual("KEMOASIO_VIRTUAL_DRIVERS", std::nullopt);
    ScopedEnv clientName("KEMOASIO_JACK_CLIENT_NAME", GetParam().variable);
    std::string why;
    const PaDeviceIndex device =
        startWithJackDevice([] { return backend::initialize() == paNoError; }, [] { backend::terminate(); }, why);
    ASSERT_NE(device, paNoDevice) << why;

    PaStreamParameters in{device, 2, paInt32, backend::deviceInfo(device)->defaultLowInputLatency, nullptr};
    PaStream* s = nullptr;
    ASSERT_EQ(backend::openStream(&s, &in, nullptr, 48000, 256, paClipOff, &RoundTrip::callback, &trip_), paNoError);
    const auto names = streamPorts(jackServer().client(), JackPortIsInput);
    ASSERT_FALSE(names.empty());
    for (const auto& n : names) EXPECT_EQ(n.rfind(GetParam().prefix + ":", 0), 0u) << n;
    EXPECT_EQ(backend::closeStream(s), paNoError);
}

INSTANTIATE_TEST_SUITE_P(Cases, JackClientName,
                         ::testing::Values(ClientNameCase{"Unset", std::nullopt, "PortAudio"},
                                           ClientNameCase{"Named", "kemo-named", "kemo-named"},
                                           ClientNameCase{"Empty", "", "PortAudio"},
                                           ClientNameCase{"LongerThanJackAllows", std::string(100, 'n'), "PortAudio"}),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kemo::test
