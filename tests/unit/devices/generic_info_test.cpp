// ASIO_GetGenericDeviceInfo: the host's record is compared byte for byte
// with what the named fields alone would make of a poisoned copy.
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

// A nonzero fill, so bytes that the library zeroes without need show up as differences too.
constexpr unsigned char kPoison = 0xA5;
constexpr std::size_t kGuard = 4096;  // bytes after the record that must stay poisoned

// The host's record with guard bytes behind it, all poisoned.
struct HostRecord {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(sizeof(GenericDeviceInfo) + kGuard, kPoison);
    GenericDeviceInfo* info() { return reinterpret_cast<GenericDeviceInfo*>(bytes.data()); }
};

// Copies the terminator but leaves the rest of the slot poisoned, so a library that padded names
// with zeros would fail. The caller must keep text within 63 characters.
void putText(std::vector<unsigned char>& bytes, std::size_t offset, const std::string& text) {
    std::memcpy(bytes.data() + offset, text.c_str(), text.size() + 1);
}

void putInt(std::vector<unsigned char>& bytes, std::size_t offset, int32_t value) {
    std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// What the record must hold: the poison, with only the named fields written.
std::vector<unsigned char> expectedRecord(const std::vector<VirtualDevice>& devices) {
    std::vector<unsigned char> bytes(sizeof(GenericDeviceInfo) + kGuard, kPoison);
    // The full number of devices, 40 for the longest set, although at most 32 blocks follow.
    putInt(bytes, 0, static_cast<int32_t>(devices.size()));
    for (std::size_t k = 0; k < devices.size() && k < 32; ++k) {
        const VirtualDevice& d = devices[k];
        // The device count takes 4 bytes and each block 4168: a 64-byte name, two 4-byte channel
        // counts, then 32 input and 32 output slots of 64 bytes. 72 + 2048 + 2048 = 4168, so
        // device 1 starts at byte 4172. The offsets are written out, so a changed record layout
        // fails these tests.
        const std::size_t block = 4 + 4168 * k;
        putText(bytes, block, d.name.substr(0, 63));
        // Channel counts are not limited to 32: a device with 40 inputs reports 40 while just 32
        // names are stored.
        putInt(bytes, block + 64, static_cast<int32_t>(d.inputs.size()));
        putInt(bytes, block + 68, static_cast<int32_t>(d.outputs.size()));
        // Input slot 31 ends at 72 + 64 * 32 = 2120, where the outputs begin, so a 33rd input name
        // would overwrite the first output slot.
        for (std::size_t c = 0; c < d.inputs.size() && c < 32; ++c) putText(bytes, block + 72 + 64 * c, d.inputs[c]);
        for (std::size_t c = 0; c < d.outputs.size() && c < 32; ++c)
            putText(bytes, block + 2120 + 64 * c, d.outputs[c]);
    }
    return bytes;
}

// First differing offset, for a readable failure.
std::string firstDifference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) return "first difference at byte " + std::to_string(i);
    return "same";
}

class GenericInfo : public StoppedLibrary {
  protected:
    // Describes the set through the export after a successful start.
    std::vector<unsigned char> describe(const std::vector<VirtualDevice>& devices) {
        VirtualSet set(devices);
        // EXPECT and not ASSERT, because GoogleTest's fatal assertions cannot be used in a
        // function that returns a value.
        EXPECT_EQ(ASIO_Initialize(), 0);
        HostRecord record;
        EXPECT_EQ(ASIO_GetGenericDeviceInfo(record.info()), 0);
        return record.bytes;
    }
};

struct RecordCase {
    const char* title;
    std::vector<VirtualDevice> devices;
};

std::vector<RecordCase> recordCases() {
    std::vector<VirtualDevice> forty;
    // Channel counts vary with k: device 5 gets 1 + 5 % 3 = 3 inputs and 1 output. Devices 32 to
    // 39 must add nothing to the record but the count.
    for (int k = 0; k < 40; ++k) forty.push_back(plainDevice("Device " + std::to_string(k), 1 + k % 3, k % 2));
    // Input names longer than the output names: an input written past its 32
    // slots would leave its tail in the output slots that follow.
    const VirtualDevice wide{"Wide", channelNames("Analog input", 40), channelNames("O", 36)};
    // 31 fillers put the wide device in block 31. A 33rd output name would start at 4 + 4168 * 32
    // = 133380, right behind the record, where the guard bytes reveal it.
    std::vector<VirtualDevice> wideLast(31, plainDevice("Filler", 0, 0));
    wideLast.push_back(wide);  // block 31: output slots past 32 would leave the record
    return {
        {"no devices", {}},
        {"two devices, one without inputs",
         {plainDevice("Focusrite USB ASIO", 4, 2), {"No Inputs ASIO", {}, {"Speaker L", "Speaker R"}}}},
        {"63, 64 and 70 character names",
         {plainDevice(std::string(63, 'a')), plainDevice(std::string(64, 'b')), plainDevice(std::string(70, 'c'))}},
        {"40 devices", forty},
        {"more than 32 channels in each direction", {wide, plainDevice("Next", 2, 2)}},
        {"more than 32 channels in the last block", wideLast},
        {"empty name and no channels", {{"", {}, {}}}},
    };
}

void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.title; }

class GenericRecord : public GenericInfo, public ::testing::WithParamInterface<RecordCase> {};

TEST_P(GenericRecord, WritesOnlyTheNamedBytes) {
    const RecordCase& c = GetParam();
    const std::vector<unsigned char> actual = describe(c.devices);
    const std::vector<unsigned char> expected = expectedRecord(c.devices);
    // Reports the first differing offset, since a printout of two long byte vectors would not show
    // where they part.
    EXPECT_TRUE(actual == expected) << c.title << ": " << firstDifference(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(Sets, GenericRecord, ::testing::ValuesIn(recordCases()),
                         [](const ::testing::TestParamInfo<RecordCase>& p) {
                             return "case" + std::to_string(p.index);
                         });

TEST_F(GenericInfo, Transcript) {
    // The log carries the 70-character name whole, though the record keeps 63 of it. The second
    // device has no inputs, so its listing goes straight to the output.
    VirtualSet set({{std::string(70, 'L'), {"In A"}, {"Out A", "Out B"}}, {"Second", {}, {"Only"}}});
    ASSERT_EQ(ASIO_Initialize(), 0);
    HostRecord record;
    LogCapture log;
    ASSERT_EQ(ASIO_GetGenericDeviceInfo(record.info()), 0);
    const std::vector<std::string> expected = {
        "ASIO_GetGenericDeviceInfo: Getting ASIO device information\n",
        "ASIO_GetGenericDeviceInfo: 2 devices present\n",
        "ASIO_GetGenericDeviceInfo: device 0 is " + std::string(70, 'L') + "\n",
        "ASIO_GetGenericDeviceInfo: device 0 runs at 48000 Hz\n",
        "ASIO_GetGenericDeviceInfo: input channel 0 name is In A\n",
        "ASIO_GetGenericDeviceInfo: output channel 0 name is Out A\n",
        "ASIO_GetGenericDeviceInfo: output channel 1 name is Out B\n",
        "ASIO_GetGenericDeviceInfo: device 1 is Second\n",
        "ASIO_GetGenericDeviceInfo: device 1 runs at 48000 Hz\n",
        "ASIO_GetGenericDeviceInfo: output channel 0 name is Only\n",
    };
    EXPECT_EQ(log.lines(), expected);
    EXPECT_EQ(paDeviceCount, 2);
}

TEST_F(GenericInfo, ChannelsPastTheSlotsAreNotLogged) {
    VirtualSet set({plainDevice("Wide", 34, 0)});
    ASSERT_EQ(ASIO_Initialize(), 0);
    HostRecord record;
    LogCapture log;
    ASSERT_EQ(ASIO_GetGenericDeviceInfo(record.info()), 0);
    EXPECT_TRUE(log.contains("ASIO_GetGenericDeviceInfo: input channel 31 name is In 32\n"));
    // Channel 32 is the first without a slot; the generated names count from 1, hence In 33.
    EXPECT_FALSE(log.contains("ASIO_GetGenericDeviceInfo: input channel 32 name is In 33\n"));
    // The count stays 34, so a host reading the names has to stop at 32 itself.
    EXPECT_EQ(record.info()->devices[0].maxInputChannels, 34);
}

TEST_F(GenericInfo, BeforeInitializeTheRecordIsUntouched) {
    VirtualSet set({plainDevice("Present")});
    HostRecord record;
    LogCapture log;
    // PortAudio's paNotInitialized is -10000. That error code ends up in paDeviceCount and in the
    // log line where the count goes, even though the call is refused.
    EXPECT_EQ(ASIO_GetGenericDeviceInfo(record.info()), -1);
    const std::vector<std::string> expected = {
        "ASIO_GetGenericDeviceInfo: Getting ASIO device information\n",
        "ASIO_GetGenericDeviceInfo: -10000 devices present\n",
    };
    EXPECT_EQ(log.lines(), expected);
    EXPECT_TRUE(record.bytes == std::vector<unsigned char>(record.bytes.size(), kPoison));
    EXPECT_EQ(paDeviceCount, -10000);
}

TEST_F(GenericInfo, AfterTerminateRefusedAgain) {
    VirtualSet set({plainDevice("Present")});
    ASSERT_EQ(ASIO_Initialize(), 0);
    ASSERT_EQ(ASIO_Terminate(), 0);
    HostRecord record;
    EXPECT_EQ(ASIO_GetGenericDeviceInfo(record.info()), -1);
    EXPECT_TRUE(record.bytes == std::vector<unsigned char>(record.bytes.size(), kPoison));
}

TEST_F(GenericInfo, NullRecordRefused) {
    VirtualSet set({plainDevice("Present")});
    // Started first, so that the null pointer is the one reason left for the refusal.
    ASSERT_EQ(ASIO_Initialize(), 0);
    EXPECT_EQ(ASIO_GetGenericDeviceInfo(nullptr), -1);
}

}  // namespace
}  // namespace kemo::test
