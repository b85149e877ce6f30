// The library on wineasio as a host uses it: the listing, streams on chosen
// channels looped back through JACK, the round trip, and driver instances
// that leave nothing behind in the JACK server.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include <nlohmann/json.hpp>

#include "wineasio_host.h"

namespace {

using namespace wineasio_test;

class Listing : public OnWineASIO {};

TEST_F(Listing, DeviceWithItsSixteenNamedChannelsInTheLibraryAndTheTool) {
    auto info = std::make_unique<GenericDeviceInfo>();
    ASSERT_EQ(ASIO_GetGenericDeviceInfo(info.get()), 0);
    const GenericDevice& device = info->devices[devId];
    EXPECT_EQ(device.maxInputChannels, 16);
    EXPECT_EQ(device.maxOutputChannels, 16);
    for (int c = 0; c < 16; ++c) {
        EXPECT_STREQ(device.inputChannelNames[c], ("in_" + std::to_string(c + 1)).c_str());
        EXPECT_STREQ(device.outputChannelNames[c], ("out_" + std::to_string(c + 1)).c_str());
    }
    std::string out, err;
    EXPECT_EQ(runTool("devices", "kemo_list", &out, &err), 0) << err;
    EXPECT_NE(out.find("WineASIO Driver (16 inputs, 16 outputs)"), std::string::npos) << out;
    EXPECT_NE(out.find("in   1 in_1 "), std::string::npos) << out;
    EXPECT_NE(out.find("in  16 in_16 "), std::string::npos) << out;
    EXPECT_NE(out.find("out 16 out_16"), std::string::npos) << out;
    // stdout holds the JSON alone, whatever the driver prints through
    // Windows. wineasio's own notes ("[wineasio] ...") come from its Unix
    // half straight onto the Wine process's Unix descriptor 1, under every
    // Windows handle a program can point elsewhere, so they are taken out
    // before the JSON is read; the virtual ASIO driver's "chatter" tests
    // what a Windows driver prints.
    EXPECT_EQ(runTool("devices --json", "kemo_list", &out, &err), 0) << err;
    std::string windowsSide;
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = std::min(out.find('\n', at), out.size());
        if (out.compare(at, 11, "[wineasio] ") != 0) windowsSide.append(out, at, end + 1 - at);
        at = end + 1;
    }
    const auto json = nlohmann::json::parse(windowsSide, nullptr, false);
    ASSERT_FALSE(json.is_discarded()) << "devices --json is not JSON alone:\n" << out;
    bool listed = false;
    for (const auto& d : json.value("devices", nlohmann::json::array())) {
        if (d.value("name", "") != kDeviceName) continue;
        listed = true;
        EXPECT_EQ(d.value("inputs", nlohmann::json::array()).size(), 16u);
        EXPECT_EQ(d["inputs"][15], "in_16");
        EXPECT_EQ(d["outputs"][15], "out_16");
    }
    EXPECT_TRUE(listed) << out;
}

class Streams : public OnWineASIO {};

// Inputs 5,6 and 11,12 fed from outputs 3,4 and 9,10, outputs 1 and 16
// (not selected) routed into 5 and 12 too: two seconds of each pair's own
// pattern come back unchanged, with one offset for all four channels.
TEST_F(Streams, ChosenChannelsCarryTheirPatternsExactly) {
    const Pattern first(4 * 48000, 0x1234567u), second(4 * 48000, 0x89abcdefu);
    Loopback four(devId, {{5, 6}, {11, 12}}, {{3, 4}, {9, 10}}, {&first, &second});
    ASSERT_EQ(four.open(), 0);
    ASSERT_EQ(four.start(), 0);
    ASSERT_GE(four.waitForSound(2000), 0) << "nothing came back on inputs 5,6";
    four.pump(2200);
    EXPECT_EQ(four.abort(), 0);
    EXPECT_EQ(four.close(), 0);
    const Arrival a = arrival(first, four.received(0)), b = arrival(second, four.received(1));
    std::printf("inputs 5,6: %s\ninputs 11,12: %s\n", describe(a).c_str(), describe(b).c_str());
    for (const Arrival* x : {&a, &b}) {
        EXPECT_GE(x->sounding, 96000u);
        EXPECT_EQ(x->wrong, 0u);
        EXPECT_EQ(x->jumps, 0u);
        EXPECT_EQ(x->silentInside, 0u);
    }
    EXPECT_EQ(a.offset, b.offset);
}

// Output frame n of the first buffer is input frame n of the next one: one
// JACK period, as the driver's own buffers give it.
TEST_F(Streams, RoundTripIsOneJackPeriod) {
    const Pattern pattern(2 * 48000, 0x2468aceu);
    startDelivering(pattern);
    if (HasFatalFailure()) return;
    run->pump(300);
    EXPECT_EQ(run->abort(), 0);
    EXPECT_EQ(run->close(), 0);
    const Arrival a = arrival(pattern, run->received(0));
    std::printf("round trip through wineasio and JACK: %ld frames (%.3f ms)\n", a.offset, a.offset / 48.0);
    EXPECT_EQ(a.offset, kPeriod);
    EXPECT_EQ(a.wrong, 0u);
}

// Twenty rounds of Initialize, a stream, Terminate: every driver instance
// the library made has left the JACK server when the last one ends.
TEST_F(Streams, InitializeTerminateCyclesLeaveNoJackPort) {
    const Pattern pattern(48000, 0x13579bdu);
    const std::string port = std::string(kClient) + ":in_5";
    for (int cycle = 0; cycle < 20; ++cycle) {
        if (cycle > 0) restartLibrary();
        if (HasFatalFailure()) return;
        startDelivering(pattern);
        ASSERT_FALSE(HasFatalFailure()) << "cycle " << cycle;
        // The check below can fail: while a stream runs, its ports are there.
        if (cycle == 0) {
            EXPECT_NE(server("ports").find(port), std::string::npos);
        }
        EXPECT_EQ(run->abort(), 0);
        EXPECT_EQ(run->close(), 0);
    }
    ASSERT_EQ(ASIO_Terminate(), 0);
    initialized = false;
    const std::string ports = server("ports");
    EXPECT_EQ(ports.find(std::string(kClient) + ":"), std::string::npos) << ports;
}

}  // namespace
