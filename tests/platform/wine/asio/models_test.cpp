// Each preset's devices as the host sees them through PortAudio's ASIO host
// API and the registered virtual ASIO driver: the device and channel names
// come from the driver (PaAsio_Get*ChannelName), the six models are
// recognised by them, and each model's microphone pair 1-2 records the
// channels its layout names, through the ASIO channel selectors.
#include <fstream>
#include <map>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "asio_host.h"

namespace {

using asio_test::counter;
using asio_test::presetName;
using asio_test::presetPath;

struct ModelAt {
    int model;
    int device;      // back-end device index, -1: not present
    int micChannel;  // device channel of the model's first microphone input
};

// What each preset holds, model by model (absent models are not listed).
const std::map<std::string, std::vector<ModelAt>>& presets() {
    static const std::map<std::string, std::vector<ModelAt>> table = {
        {"traveler.json", {{KEMO_DEVICE_TRAVELER, 0, 0}}},
        {"travelermk3.json", {{KEMO_DEVICE_TRAVELER_MK3, 0, 0}}},
        {"4pre.json", {{KEMO_DEVICE_4PRE, 0, 0}}},
        {"ftu.json", {{KEMO_DEVICE_FTU, 0, 0}}},
        {"usbpre.json", {{KEMO_DEVICE_USBPRE, 0, 0}}},
        {"usbpre2.json", {{KEMO_DEVICE_USBPRE2, 0, 0}}},
        {"generic-loopback.json", {}},
        {"studio.json",
         {{KEMO_DEVICE_FTU, 0, 0},
          {KEMO_DEVICE_TRAVELER, 1, 0},
          {KEMO_DEVICE_4PRE, 1, 22},
          {KEMO_DEVICE_USBPRE2, 2, 0}}},
    };
    return table;
}

// A driver name as PortAudio's ASIO host API lists it: the SDK's driver
// list hands out at most 31 characters, longer names cut to 28 and "...".
std::string listedName(const std::string& name) { return name.size() < 32 ? name : name.substr(0, 28) + "..."; }

class Models : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto it = presets().find(presetName());
        ASSERT_NE(it, presets().end()) << "no expectations for the preset '" << presetName() << "'";
        expected = it->second;
        std::ifstream file(presetPath());
        ASSERT_TRUE(file) << presetPath();
        description = nlohmann::json::parse(file);
        ASSERT_EQ(ASIO_Initialize(), 0);
    }
    void TearDown() override { ASIO_Terminate(); }

    std::vector<ModelAt> expected;
    nlohmann::json description;
};

TEST_F(Models, DevicesAndChannelsCarryTheDriversNames) {
    static GenericDeviceInfo info;
    ASSERT_EQ(ASIO_GetGenericDeviceInfo(&info), 0);
    const auto& devices = description["devices"];
    ASSERT_EQ(info.deviceCount, static_cast<std::int32_t>(devices.size()));
    for (std::size_t d = 0; d < devices.size(); ++d) {
        const GenericDevice& got = info.devices[d];
        EXPECT_EQ(got.name, listedName(devices[d]["name"].get<std::string>())) << "device " << d;
        const auto& inputs = devices[d]["inputs"];
        const auto& outputs = devices[d]["outputs"];
        ASSERT_EQ(got.maxInputChannels, static_cast<std::int32_t>(inputs.size())) << "device " << d;
        ASSERT_EQ(got.maxOutputChannels, static_cast<std::int32_t>(outputs.size())) << "device " << d;
        for (std::size_t c = 0; c < inputs.size() && c < 32; ++c)
            EXPECT_EQ(got.inputChannelNames[c], inputs[c].get<std::string>().substr(0, 31)) << d << " in " << c;
        for (std::size_t c = 0; c < outputs.size() && c < 32; ++c)
            EXPECT_EQ(got.outputChannelNames[c], outputs[c].get<std::string>().substr(0, 31)) << d << " out " << c;
    }
}

TEST_F(Models, ModelsAreRecognisedByTheirAsioNames) {
    for (int model = KEMO_DEVICE_TRAVELER; model <= KEMO_DEVICE_USBPRE2; ++model) {
        int device = -1;
        for (const ModelAt& m : expected) {
            if (m.model == model) device = m.device;
        }
        EXPECT_EQ(ASIO_FindKemoDevice(model), device) << "model " << model;
    }
}

// Microphone pair 1-2 of each present model, alone on its device's stream:
// the first frame is frame 0 of the two channels the layout names.
TEST_F(Models, MicrophonePairRecordsTheLayoutsChannels) {
    for (const ModelAt& m : expected) {
        SCOPED_TRACE("model " + std::to_string(m.model));
        asio_test::Record in(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 16);
        Rwbl* handle = nullptr;
        ASSERT_EQ(ASIO_OpenKemoAudioStream(m.model, KEMO_SRC_MIC, KEMO_DEST_NONE, &in.rwbl, &handle), 0);
        ASSERT_EQ(ASIO_StartStream(handle), 0);
        std::vector<std::int32_t> frames;
        ASSERT_TRUE(asio_test::readFrames(in.rwbl, frames, 512, 5000));
        EXPECT_EQ(ASIO_AbortStream(handle), 0);
        EXPECT_EQ(ASIO_CloseAudioStream(handle), 0);
        for (std::size_t f = 0; f < 512; ++f) {
            ASSERT_EQ(frames[2 * f], counter(m.micChannel, f)) << "frame " << f;
            ASSERT_EQ(frames[2 * f + 1], counter(m.micChannel + 1, f)) << "frame " << f;
        }
    }
}

}  // namespace
