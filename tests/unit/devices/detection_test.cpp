// Device listing and known-model detection, run through ASIO_Initialize on
// virtual driver sets.
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KemoASIO.h"
#include "devices/device_tables.h"
#include "support/log_capture.h"
#include "support/virtual_set.h"

namespace kemo::test {
using namespace kemo::devices;

namespace {

// Where a model was placed: device index and its four channel fields.
struct Placed {
    // Channels count from 0. A value of -1 marks a field that the model lacks, as aesebu on the
    // 4Pre, or a model that was not found.
    int paDevice, mic, line, spdif, aesebu;
    bool operator==(const Placed&) const = default;
};
constexpr Placed kAbsent{-1, -1, -1, -1, -1};

void PrintTo(const Placed& p, std::ostream* os) {
    *os << "{dev " << p.paDevice << ", mic " << p.mic << ", line " << p.line << ", spdif " << p.spdif << ", aesebu "
        << p.aesebu << "}";
}

// Reads the live table without checking the index; the loop below passes 0 to 5.
Placed placedOf(int model) {
    const KemoDevInfo& e = kemoDevInfo[model];
    return {e.paDevice, e.micChannel, e.lineChannel, e.spdifChannel, e.aesebuChannel};
}

constexpr int kUntouched = 77;  // micLineFirst before the run: shows that the run left it alone

struct DetectionCase {
    const char* title;
    std::vector<VirtualDevice> devices;
    // Position 0 is the Traveler, then come TravelerMK3, 4Pre, Fast Track Ultra, USBPre and
    // USBPre2.
    std::array<Placed, 6> expected;       // by KnownDeviceId
    int micLineFirst;                     // after the run
    std::vector<std::string> modelLines;  // the lines that report a recognition, in order
};

constexpr const char* kFtu20 = "ASIO_GetKemoDevInfo: M-Audio FTU is USB 2.0\n";
constexpr const char* kFtu10 = "ASIO_GetKemoDevInfo: M-Audio FTU is USB 1.0\n";
constexpr const char* kMicGuitar = "ASIO_GetKemoDevInfo: Channels 0-1 Mic/Guitar\n";
constexpr const char* kMicLine = "ASIO_GetKemoDevInfo: Channels 0-1 Mic/Line\n";

// The position in the result is the channel number: 12 Traveler names followed by 8 4pre names put
// the first 4pre name on channel 12.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Element i of rest becomes device fillers + i, so with 2 fillers the fourth element lands at
// device 5. The filler names match no known driver.
std::vector<VirtualDevice> fillersThen(int fillers, std::vector<VirtualDevice> rest) {
    std::vector<VirtualDevice> all;
    for (int k = 0; k < fillers; ++k) all.push_back(plainDevice("Line 6 ASIO " + std::to_string(k)));
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
}

// Comes from the build setting, and the near misses derive from it: with a 24-character name such
// as USBPre ASIO Driver v1.00, substr(0, 23) drops the last character and must not match.
const std::string kUsbPreDriver = KEMOASIO_USBPRE_DRIVER_NAME;

std::vector<DetectionCase> detectionCases() {
    const Placed traveler0{0, 0, 4, 10, 8};
    return {
        {"no devices", {}, {kAbsent, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent}, kUntouched, {}},
        {"Traveler prefix at channel 0, 4pre prefix from channel 12 on the same device",
         {motuDevice(concat(channelNames("Traveler: Analog", 12), channelNames("4pre: Analog", 8)))},
         {traveler0, kAbsent, Placed{0, 12, 12, 16, -1}, kAbsent, kAbsent, kAbsent},
         kUntouched,
         {}},
        {"two MOTU devices with the Traveler prefix: lower device, then lower channel",
         {motuDevice(concat(channelNames("4pre: In", 4), channelNames("Traveler: In", 14))),
          motuDevice(concat(channelNames("Traveler: In", 14), channelNames("Traveler mk3: In", 16)))},
         {Placed{0, 4, 8, 14, 12}, Placed{1, 14, 18, 24, 22}, Placed{0, 0, 0, 4, -1}, kAbsent, kAbsent, kAbsent},
         kUntouched,
         {}},
        {"unprefixed channel 0 by input count: 22, 18, 14 (Traveler found), 12",
         {motuDevice(channelNames("Analog", 22)), motuDevice(channelNames("Analog", 18)),
          motuDevice(channelNames("Analog", 14)), motuDevice(channelNames("Analog", 12))},
         {traveler0, Placed{1, 0, 4, 10, 8}, kAbsent, kAbsent, kAbsent, kAbsent},
         kUntouched,
         {}},
        {"unprefixed 14 inputs alone is the Traveler; 32 the TravelerMK3",
         {motuDevice(channelNames("Analog", 32)), motuDevice(channelNames("Analog", 14))},
         {Placed{1, 0, 4, 10, 8}, Placed{0, 0, 4, 10, 8}, kAbsent, kAbsent, kAbsent, kAbsent},
         kUntouched,
         {}},
        {"Mic/Guitar 1 twice: the second is judged by its input count",
         {motuDevice(concat({"Mic/Guitar 1", "Mic/Guitar 2", "Mic/Line 3", "Mic/Line 4"}, channelNames("S/PDIF", 2))),
          motuDevice(concat({"Mic/Guitar 1"}, channelNames("Analog", 15)))},
         {kAbsent, Placed{1, 0, 4, 10, 8}, Placed{0, 0, 0, 4, -1}, kAbsent, kAbsent, kAbsent},
         0,
         {kMicGuitar}},
        {"Mic/Line 1 on channel 0",
         {motuDevice(concat({"Mic/Line 1", "Mic/Line 2", "Mic/Guitar 3", "Mic/Guitar 4"}, channelNames("S/PDIF", 2)))},
         {kAbsent, kAbsent, Placed{0, 0, 2, 4, -1}, kAbsent, kAbsent, kAbsent},
         1,
         {kMicLine}},
        {"4Pre found by prefix, then a Mic/Line 1 device: judged by count, micLineFirst kept",
         {motuDevice(channelNames("4pre: In", 6)), motuDevice(concat({"Mic/Line 1"}, channelNames("Analog", 21)))},
         {Placed{1, 0, 4, 10, 8}, kAbsent, Placed{0, 0, 0, 4, -1}, kAbsent, kAbsent, kAbsent},
         kUntouched,
         {}},
        {"a MOTU device without inputs matches nothing",
         {motuDevice({}), motuDevice(channelNames("Analog", 22))},
         {Placed{1, 0, 4, 10, 8}, kAbsent, kAbsent, kAbsent, kAbsent, kAbsent},
         kUntouched,
         {}},
        {"Fast Track Ultra: USB 1.0 at 2, then USB 2.0 at 5 replaces it",
         fillersThen(2, {plainDevice("M-Audio USB ASIO", 8, 8), plainDevice("x"), plainDevice("y"),
                         plainDevice("M-Audio USB 2.0 ASIO", 8, 8)}),
         {kAbsent, kAbsent, kAbsent, Placed{5, 0, 4, 6, -1}, kAbsent, kAbsent},
         kUntouched,
         {kFtu10, kFtu20}},
        {"Fast Track Ultra: USB 2.0 at 2 stays when USB 1.0 follows at 5",
         fillersThen(2, {plainDevice("M-Audio USB 2.0 ASIO", 8, 8), plainDevice("x"), plainDevice("y"),
                         plainDevice("M-Audio USB ASIO", 8, 8)}),
         {kAbsent, kAbsent, kAbsent, Placed{2, 0, 4, 6, -1}, kAbsent, kAbsent},
         kUntouched,
         {kFtu20}},
        {"USBPre and USBPre2: the last device of each driver wins",
         {plainDevice(kUsbPreDriver), plainDevice("USBPre 2.0 ASIO driver"), plainDevice(kUsbPreDriver),
          plainDevice("USBPre 2.0 ASIO driver")},
         {kAbsent, kAbsent, kAbsent, kAbsent, Placed{2, 0, 0, 0, -1}, Placed{3, 0, 0, 0, -1}},
         kUntouched,
         {}},
        {"driver names compare exactly, case included",
         {motuDevice(channelNames("Analog", 22)), motuDevice(channelNames("Analog", 18)),
          plainDevice("m-audio usb 2.0 asio", 8, 8), plainDevice("M-Audio USB 2.0 ASIO ", 8, 8),
          plainDevice("M-Audio USB ASIO2", 8, 8), plainDevice("USBPre 2.0 ASIO Driver"),
          plainDevice(kUsbPreDriver.substr(0, 23)), plainDevice(kUsbPreDriver + "x")},
         {Placed{0, 0, 4, 10, 8}, Placed{1, 0, 4, 10, 8}, kAbsent, kAbsent, kAbsent, kAbsent},
         kUntouched,
         {}},
    };
}

// Without this GoogleTest would print the row as raw bytes, and the generated test name carries
// just an index.
void PrintTo(const DetectionCase& c, std::ostream* os) { *os << c.title; }

class Detection : public StoppedLibrary, public ::testing::WithParamInterface<DetectionCase> {};

TEST_P(Detection, PlacesEachModel) {
    const DetectionCase& c = GetParam();
    VirtualSet set(c.devices);
    // An earlier case may have left this global at 0 or 1, so it is reset before the run.
    micLineFirst = kUntouched;
    LogCapture log;
    ASSERT_EQ(ASIO_Initialize(), 0) << log.transcript();

    for (int model = 0; model < 6; ++model) {
        EXPECT_EQ(placedOf(model), c.expected[static_cast<std::size_t>(model)]) << "model " << model;
        // The exported lookup must agree with the table. Its Found and Not Found lines also reach
        // the log, but contain neither text that the filter below looks for.
        EXPECT_EQ(ASIO_FindKemoDevice(model), c.expected[static_cast<std::size_t>(model)].paDevice);
    }
    EXPECT_EQ(micLineFirst, c.micLineFirst);

    // A replaced Fast Track Ultra still leaves its line: USB 1.0 followed by USB 2.0 gives two
    // lines, the reverse order just one. The comparison covers order and surplus lines.
    std::vector<std::string> modelLines;
    for (const std::string& line : log.lines())
        if (line.find("FTU is") != std::string::npos || line.find("Channels 0-1") != std::string::npos)
            modelLines.push_back(line);
    EXPECT_EQ(modelLines, c.modelLines) << log.transcript();
}

// The case variants, spelled out beside the table.
TEST_F(StoppedLibrary, MotuDriverNameComparedExactly) {
    for (const char* name :
         {"MOTU Audio ASIO ", "motu audio asio", "MOTU AUDIO ASIO", "MOTU Audio ASIO2", "MOTU Audio"}) {
        // With 22 unprefixed inputs the right driver name would make this a Traveler, so only the
        // name can cause the -1 checked below.
        VirtualSet set({{name, channelNames("Analog", 22), channelNames("Out", 2)}});
        ASSERT_EQ(ASIO_Initialize(), 0);
        EXPECT_EQ(kemoDevInfo[0].paDevice, -1) << name;
        ASSERT_EQ(ASIO_Terminate(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, Detection, ::testing::ValuesIn(detectionCases()),
                         [](const ::testing::TestParamInfo<DetectionCase>& p) {
                             // GoogleTest names may hold only letters, digits and underscores,
                             // which rules out the titles. A row inserted in the middle renumbers
                             // those after it.
                             return "case" + std::to_string(p.index);
                         });

// The whole listing, in order: a recognition line comes before its device line.
TEST_F(StoppedLibrary, ListingTranscript) {
    // The Fast Track Ultra has one input and one output here, so its recognition must rest on the
    // driver name.
    VirtualSet set({plainDevice("Generic ASIO", 1, 2),
                    {"M-Audio USB 2.0 ASIO", {"Mic 1"}, {"Out 1"}},
                    motuDevice({"Mic/Guitar 1", "Mic/Guitar 2"})});
    LogCapture log;
    ASSERT_EQ(ASIO_Initialize(), 0);
    std::vector<std::string> lines = log.lines();
    // Guards the erase below, which would be undefined with fewer than two lines.
    ASSERT_GE(lines.size(), 2u);
    lines.erase(lines.begin(), lines.begin() + 2);  // the two start lines, checked elsewhere
    const std::vector<std::string> expected = {
        "ASIO_GetKemoDevInfo: Getting ASIO device information\n",
        "ASIO_GetKemoDevInfo: 3 devices present\n",
        "ASIO_GetKemoDevInfo: device 0 is Generic ASIO\n",
        "ASIO_GetKemoDevInfo: device 0 runs at 48000 Hz\n",
        "ASIO_GetKemoDevInfo: input channel 0 name is In 1\n",
        "ASIO_GetKemoDevInfo: output channel 0 name is Out 1\n",
        "ASIO_GetKemoDevInfo: output channel 1 name is Out 2\n",
        "ASIO_GetKemoDevInfo: M-Audio FTU is USB 2.0\n",
        "ASIO_GetKemoDevInfo: device 1 is M-Audio USB 2.0 ASIO\n",
        "ASIO_GetKemoDevInfo: device 1 runs at 48000 Hz\n",
        "ASIO_GetKemoDevInfo: input channel 0 name is Mic 1\n",
        "ASIO_GetKemoDevInfo: output channel 0 name is Out 1\n",
        "ASIO_GetKemoDevInfo: Channels 0-1 Mic/Guitar\n",
        "ASIO_GetKemoDevInfo: device 2 is MOTU Audio ASIO\n",
        "ASIO_GetKemoDevInfo: device 2 runs at 48000 Hz\n",
        "ASIO_GetKemoDevInfo: input channel 0 name is Mic/Guitar 1\n",
        "ASIO_GetKemoDevInfo: input channel 1 name is Mic/Guitar 2\n",
        "ASIO_GetKemoDevInfo: output channel 0 name is Out 1\n",
        "ASIO_GetKemoDevInfo: output channel 1 name is Out 2\n",
        "ASIO_Initialize: Successfully initialized ASIO\n",
    };
    EXPECT_EQ(lines, expected) << log.transcript();
    EXPECT_EQ(paDeviceCount, 3);
    EXPECT_STREQ(deviceList[1].name, "M-Audio USB 2.0 ASIO");
}

TEST_F(StoppedLibrary, LongDeviceNameIsCutInTheListButLoggedWhole) {
    // Starts with the MOTU driver's name: the cut copy is what is compared.
    const std::string name = "MOTU Audio ASIO" + std::string(55, 'n');
    ASSERT_EQ(name.size(), 70u);
    // 22 inputs would place a Traveler if the cut name were taken for the driver's.
    VirtualSet set({{name, channelNames("Analog", 22), {}}});
    // Fills the slot so that the terminator at index 63 must come from this run and not from
    // earlier zeros.
    std::memset(deviceList[0].name, '#', sizeof deviceList[0].name);
    LogCapture log;
    ASSERT_EQ(ASIO_Initialize(), 0);
    // Checked first, since building a string from an unterminated array would read past its end.
    ASSERT_EQ(deviceList[0].name[63], '\0');
    EXPECT_EQ(std::string(deviceList[0].name), name.substr(0, 63));
    EXPECT_TRUE(log.contains("ASIO_GetKemoDevInfo: device 0 is " + name + "\n")) << log.transcript();
    EXPECT_EQ(kemoDevInfo[0].paDevice, -1);
}

TEST_F(StoppedLibrary, FortyDevicesOnlyFirstThirtyTwoListedAndExamined) {
    std::vector<VirtualDevice> devices;
    for (int k = 0; k < 40; ++k) devices.push_back(plainDevice("Device " + std::to_string(k), 1, 1));
    devices[31] = plainDevice("USBPre 2.0 ASIO driver", 2, 2);
    devices[35] = plainDevice(kUsbPreDriver, 2, 2);  // beyond the table: never examined
    VirtualSet set(devices);
    LogCapture log;
    ASSERT_EQ(ASIO_Initialize(), 0);
    EXPECT_TRUE(log.contains("ASIO_GetKemoDevInfo: 40 devices present\n"));
    EXPECT_TRUE(log.contains("ASIO_GetKemoDevInfo: device 30 is Device 30\n"));
    EXPECT_TRUE(log.contains("ASIO_GetKemoDevInfo: device 31 is USBPre 2.0 ASIO driver\n"));
    for (const std::string& line : log.lines()) EXPECT_EQ(line.find("device 32 is"), std::string::npos) << line;
    // The count is not limited to the 32 listed entries, so a loop over deviceList needs its own
    // bound.
    EXPECT_EQ(paDeviceCount, 40);
    EXPECT_STREQ(deviceList[0].name, "Device 0");
    EXPECT_STREQ(deviceList[31].name, "USBPre 2.0 ASIO driver");
    EXPECT_EQ(kemoDevInfo[5].paDevice, 31);
    EXPECT_EQ(kemoDevInfo[4].paDevice, -1);
}

TEST_F(StoppedLibrary, DeviceListKeepsEntriesBeyondTheCurrentCount) {
    {
        // The inner scope ends this set before the next one is made, after the library has been
        // stopped.
        VirtualSet three({plainDevice("A"), plainDevice("B"), plainDevice("C")});
        ASSERT_EQ(ASIO_Initialize(), 0);
        ASSERT_EQ(ASIO_Terminate(), 0);
    }
    VirtualSet one({plainDevice("Z")});
    ASSERT_EQ(ASIO_Initialize(), 0);
    EXPECT_STREQ(deviceList[0].name, "Z");
    // The second run did not clear entry 2, so paDeviceCount is needed to tell current entries
    // from old ones.
    EXPECT_STREQ(deviceList[2].name, "C");
    EXPECT_EQ(paDeviceCount, 1);
}

TEST_F(StoppedLibrary, FindKemoDeviceLines) {
    VirtualSet set(fillersThen(3, {plainDevice("USBPre 2.0 ASIO driver")}));
    ASSERT_EQ(ASIO_Initialize(), 0);
    // Starts after ASIO_Initialize so that the listing stays out of the comparison.
    LogCapture log;
    EXPECT_EQ(ASIO_FindKemoDevice(5), 3);
    EXPECT_EQ(ASIO_FindKemoDevice(0), -1);
    // 6 is one past the last model and -1 one before the first. Both return the same -1 as an
    // absent model; only the log line tells them apart.
    EXPECT_EQ(ASIO_FindKemoDevice(6), -1);
    EXPECT_EQ(ASIO_FindKemoDevice(-1), -1);
    const std::vector<std::string> expected = {
        "ASIO_FindKemoDevice: Sound Devices USBPre2 Found. Device ID = 3.\n",
        "ASIO_FindKemoDevice: MOTU Traveler Not Found. Device ID = -1.\n",
        "ASIO_FindKemoDevice: unknown device ID 6\n",
        "ASIO_FindKemoDevice: unknown device ID -1\n",
    };
    EXPECT_EQ(log.lines(), expected);
}

TEST_F(StoppedLibrary, EveryModelNamedAfterInitialize) {
    VirtualSet set({});
    ASSERT_EQ(ASIO_Initialize(), 0);
    const char* names[] = {"MOTU Traveler",        "MOTU TravelerMK3",     "MOTU 4Pre", "M-Audio Fast Track Ultra",
                           "Sound Devices USBPre", "Sound Devices USBPre2"};
    for (int model = 0; model < 6; ++model) EXPECT_STREQ(kemoDevInfo[model].name, names[model]);
    for (int entry = 6; entry < kTableSize; ++entry) {
        EXPECT_STREQ(kemoDevInfo[entry].name, "");
        EXPECT_EQ(kemoDevInfo[entry].paDevice, -1);
    }
}

}  // namespace
}  // namespace kemo::test
