// The shipped virtual driver descriptions: each loads, and the library
// recognises in it the models it was written for.
#include <array>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "KemoASIO.h"
#include "backend/backend.h"
#include "support/test_env.h"

namespace kemo::test {
namespace {

constexpr int kAbsent = -1;

struct Preset {
    const char* file;
    int devices;
    // ASIO_FindKemoDevice for Traveler, TravelerMK3, 4Pre, Fast Track Ultra, USBPre, USBPre2.
    std::array<int, 6> found;
};

// The first-generation USBPre is recognised by a build setting; the preset
// carries its default.
constexpr bool kDefaultUsbPreName = std::string_view(KEMOASIO_USBPRE_DRIVER_NAME) == "USBPre ASIO Driver v1.00";

class Presets : public ::testing::TestWithParam<Preset> {};

TEST_P(Presets, LoadAndAreRecognised) {
    const Preset& p = GetParam();
    ScopedEnv env("KEMOASIO_VIRTUAL_DRIVERS", std::string(KEMO_PRESET_DIR) + "/" + p.file);
    ASSERT_EQ(ASIO_Initialize(), 0);
    EXPECT_EQ(backend::deviceCount(), p.devices);
    for (int id = 0; id < 6; ++id) {
        int expected = p.found[static_cast<std::size_t>(id)];
        if (id == 4 && !kDefaultUsbPreName) expected = kAbsent;
        EXPECT_EQ(ASIO_FindKemoDevice(id), expected) << "model " << id;
    }
    // Every channel name fits an ASIO channel name.
    for (PaDeviceIndex d = 0; d < backend::deviceCount(); ++d) {
        const PaDeviceInfo* info = backend::deviceInfo(d);
        ASSERT_NE(info, nullptr);
        for (int c = 0; c < info->maxInputChannels; ++c) {
            const char* name = nullptr;
            ASSERT_EQ(backend::inputChannelName(d, c, &name), paNoError);
            EXPECT_LE(std::strlen(name), 31u);
        }
    }
    EXPECT_EQ(ASIO_Terminate(), 0);
    EXPECT_EQ(backend::deviceCount(), paNotInitialized);
}

INSTANTIATE_TEST_SUITE_P(
    Shipped, Presets,
    ::testing::Values(Preset{"traveler.json", 1, {0, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent}},
                      Preset{"travelermk3.json", 1, {kAbsent, 0, kAbsent, kAbsent, kAbsent, kAbsent}},
                      Preset{"4pre.json", 1, {kAbsent, kAbsent, 0, kAbsent, kAbsent, kAbsent}},
                      Preset{"ftu.json", 1, {kAbsent, kAbsent, kAbsent, 0, kAbsent, kAbsent}},
                      Preset{"usbpre.json", 1, {kAbsent, kAbsent, kAbsent, kAbsent, 0, kAbsent}},
                      Preset{"usbpre2.json", 1, {kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, 0}},
                      Preset{"generic-loopback.json", 1, {kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent}},
                      // Fast Track Ultra, one MOTU device with a Traveler and a 4pre, USBPre2, loopback.
                      Preset{"studio.json", 4, {1, kAbsent, 1, 0, kAbsent, 2}}),
    [](const ::testing::TestParamInfo<Preset>& param) {
        std::string name = param.param.file;
        name = name.substr(0, name.find('.'));
        for (auto& c : name)
            if (c == '-') c = '_';
        return name;
    });

}  // namespace
}  // namespace kemo::test
