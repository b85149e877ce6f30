// kemoasio loopback over a real JACK connection: the tool runs on the
// tests' private JACK server, its stream's ports carry the client name
// given by --jack-name, and this test connects its output to its input
// while the tool waits (--wait), as a person would with a patchbay; a
// recording through a server frozen for a second, whose dropouts the
// summary reports; and a server at 44100 Hz, which cannot stream, named
// with its rate.
#include <chrono>
#include <future>
#include <regex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/jack_server_fixture.h"
#include "tool_run.h"

using namespace kemo::tooltest;

namespace {

// The number 'kemoasio devices' gives the server's device (PortAudio's JACK
// host API names it after the server's physical client, "system"); 0 when
// the back end came up without it.
int jackDeviceNumber(const WorkDir& dir, std::string& listing) {
    const RunOutcome r = runTool(dir, {"devices", "--json"});
    listing = "status " + std::to_string(r.status) + "\n" + r.out + r.err;
    if (r.status != 0) return 0;
    const auto doc = nlohmann::json::parse(r.out);
    for (const auto& device : doc.at("devices"))
        if (device.at("name") == "system" && device.at("inputChannels").get<int>() >= 8 &&
            device.at("outputChannels").get<int>() >= 8)
            return device.at("number").get<int>();
    return 0;
}

// The server's device number once the server answers; fails the test when there is none.
void serverDevice(const WorkDir& dir, int& device, kemo::test::JackServer& server = kemo::test::jackServer()) {
    ASSERT_EQ(server.failure(), "");
    std::string why;
    ASSERT_TRUE(server.answers(std::chrono::seconds(10), why)) << why;
    std::string listing;
    // PortAudio's client may be refused by a server under load; the next start gets it.
    for (int attempt = 0; attempt < 3 && device == 0; ++attempt) device = jackDeviceNumber(dir, listing);
    ASSERT_GT(device, 0) << "no JACK device in 'kemoasio devices':\n" << listing;
}

bool connect(jack_client_t* client, const std::string& from, const std::string& to) {
    const int result = jack_connect(client, from.c_str(), to.c_str());
    return result == 0 || result == EEXIST;
}

}  // namespace

TEST(ToolJackLoopback, LatencyOverAConnectionMadeWhileWaiting) {
    auto& server = kemo::test::jackServer();
    WorkDir dir;
    int device = 0;
    serverDevice(dir, device);
    if (HasFatalFailure()) return;

    const std::string name = "kemo-loop-test";
    auto run = std::async(std::launch::async, [&] {
        return runTool(dir, {"loopback", "--device", std::to_string(device), "--inputs", "1,2", "--outputs", "1,2",
                             "--jack-name", name, "--wait", "3", "--repeat", "2"});
    });
    // The ports (PortAudio numbers them from 0) appear once the tool's
    // stream runs; then out_k -> in_k.
    bool connected = false;
    std::string ports;  // the last list seen, for a failure message
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!connected && std::chrono::steady_clock::now() < giveUp) {
        connected = jack_port_by_name(server.client(), (name + ":out_1").c_str()) != nullptr &&
                    connect(server.client(), name + ":out_0", name + ":in_0") &&
                    connect(server.client(), name + ":out_1", name + ":in_1");
        if (connected) break;
        if (const char** names = jack_get_ports(server.client(), nullptr, nullptr, 0)) {
            ports.clear();
            for (const char** p = names; *p != nullptr; ++p) ports += std::string(*p) + " ";
            jack_free(names);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const RunOutcome r = run.get();
    ASSERT_TRUE(connected) << "the ports " << name << ":out_0, :out_1, :in_0, :in_1 never appeared (ports: " << ports
                           << ")\n"
                           << r.out << r.err;
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Each round the noise comes back whole buffers later, and unchanged:
    // JACK carries floats, and PortAudio's conversions on the way (16-bit
    // to float, float to 32-bit at 2^31 - 1) leave a sample a hair below
    // its step, which rounding to 16 bits gives back.
    const std::regex round("round ([12]): round-trip latency: ([0-9]+) frames");
    int rounds = 0;
    for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), round); it != std::sregex_iterator(); ++it) {
        ++rounds;
        EXPECT_EQ(std::stoi((*it)[2]) % 256, 0) << r.out;
    }
    EXPECT_EQ(rounds, 2) << r.out;
    const std::regex exact("bit-exact: yes, all 16384 samples came back unchanged");
    EXPECT_EQ(std::distance(std::sregex_iterator(r.out.begin(), r.out.end(), exact), std::sregex_iterator()), 2)
        << r.out;
}

// The server frozen for a second while the tool records from it: the
// buffers after the thaw come late, the library counts the frames the
// driver skipped, and the run's summary says so (they never reach the
// ring buffers, so the tool's own counters cannot see them).
TEST(ToolJackDropouts, AFrozenServerShowsInTheSummary) {
    auto& server = kemo::test::jackServer();
    WorkDir dir;
    int device = 0;
    serverDevice(dir, device);
    if (HasFatalFailure()) return;

    auto run = std::async(std::launch::async, [&] {
        return runTool(
            dir, {"record", "--device", std::to_string(device), "--inputs", "1,2", "--seconds", "3", "-o", "take.wav"});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    server.pause();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    server.resume();
    const RunOutcome r = run.get();
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::regex dropouts(
        "\ndropouts  system: [0-9]+ dropouts?, [1-9][0-9]* frames lost since the stream was opened\n");
    EXPECT_TRUE(std::regex_search(r.err, dropouts)) << r.err;
}

// A server at 44100 Hz lists its device, but the stream, which runs at
// 48000 Hz only, cannot be opened on it: the error says the device's rate
// and the one the streams run at, for a recording and a playback alike.
TEST(ToolJackRate, AServerAtAnotherRateIsNamedWithItsRate) {
    kemo::test::JackServer server(44100);
    WorkDir dir;
    int device = 0;
    serverDevice(dir, device, server);
    if (HasFatalFailure()) return;
    const std::string number = std::to_string(device);
    const RunOutcome listed = runTool(dir, {"devices"});
    EXPECT_NE(listed.out.find("runs at 44100 Hz now: the library cannot stream on it"), std::string::npos)
        << listed.out << listed.err;

    std::vector<int16_t> tone(2000, 1000);
    writeWav16(dir.file("tone.wav"), 2, 48000, tone);
    const struct {
        std::vector<std::string> args;
        std::string refused;  // the record named
    } cases[] = {
        {{"record", "--device", number, "--inputs", "1,2", "--seconds", "0.5", "-o", "take.wav"}, "in 1-2"},
        {{"play", "tone.wav", "--device", number, "--outputs", "1,2"}, "out 1-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const RunOutcome r = runTool(dir, c.args);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        const std::string expected = "kemoasio: cannot open " + c.refused + " on system (device " + number +
                                     "): the device runs at 44100 Hz, and streams run at 48000 Hz only "
                                     "(set it, or its JACK server, to 48000 Hz)";
        EXPECT_EQ(r.err.rfind(expected, 0), 0u) << r.err;
    }
}
