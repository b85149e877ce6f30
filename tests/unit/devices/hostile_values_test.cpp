// Values no well-behaved host passes: both open calls refuse them with one
// line, before they touch the record or the device.
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KemoASIO.h"
#include "support/log_capture.h"
#include "support/open_fixture.h"

namespace kemo::test {
namespace {

// Each case damages one aspect of a ring buffer header and hands the record to both open calls,
// which must log one refusal and leave the handle, the record and the header as they were. The
// cases outline what a valid header needs: storage, a power-of-two size up to 2^30, a big mask of
// twice the size less one, a small mask of the size less one, and indices from 0 to the big mask.
// The two LibraryOn tests then cover the smallest valid ring and the extreme device numbers.
struct BadHead {
    const char* name;
    void (*spoil)(RingBuffer& ring);
};

void PrintTo(const BadHead& c, std::ostream* os) { *os << c.name; }

const BadHead kBadHeads[] = {
    {"NullStorage", [](RingBuffer& r) { r.buffer = nullptr; }},
    {"SizeIntMin", [](RingBuffer& r) { r.bufferSize = INT_MIN; }},
    {"SizeZero",
     [](RingBuffer& r) {
         // The masks are set to what a size of 0 gives, 2 * 0 - 1 and 0 - 1, so the mask checks
         // agree and the size itself must be refused.
         r.bufferSize = 0;
         r.bigMask = -1;
         r.smallMask = -1;
     }},
    {"SizeNotAPowerOfTwo",
     [](RingBuffer& r) {
         // The masks again fit the size: 2 * 4095 - 1 = 8189 and 4095 - 1 = 4094. Only the
         // power-of-two rule is broken.
         r.bufferSize = 4095;
         r.bigMask = 8189;
         r.smallMask = 4094;
     }},
    {"SizeAboveTwoToThe30",
     [](RingBuffer& r) {
         r.bufferSize = INT_MIN;  // 2^31 as the host's unsigned arithmetic would have it
         // Twice 2^31 less one is 2^32 - 1, which has all 32 bits set and reads as -1 in an int.
         r.bigMask = -1;
         r.smallMask = INT_MAX;
     }},
    {"BigMaskNotTwiceTheSize", [](RingBuffer& r) { r.bigMask = r.smallMask; }},
    {"SmallMaskWrong", [](RingBuffer& r) { r.smallMask = r.bigMask; }},
    {"ReadIndexPastBigMask", [](RingBuffer& r) { r.readIndex = r.bigMask + 1; }},
    {"WriteIndexNegative", [](RingBuffer& r) { r.writeIndex = -8; }},
};

class HostileRecord : public LibraryOn, public ::testing::WithParamInterface<BadHead> {
  protected:
    // The known model serves the first open call and the plain device, host number 2, serves the
    // second, so both calls would have a device to open.
    void SetUp() override { start({fastTrackUltra(), plain("Generic Two", 2, 2)}); }
};

TEST_P(HostileRecord, BothOpenCallsRefuseItUntouched) {
    // A size of 4096 gives masks 8191 and 4095, so the case just past the big mask sets the read
    // index to 8192.
    HostRecord r(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 4096);
    GetParam().spoil(r.rwbl.ring);
    // The copy is taken after the damage, so the byte comparison at the end detects a repair as
    // well as any other write.
    const RingBuffer before = r.rwbl.ring;
    Rwbl* h = &r.rwbl;
    LogCapture log;
    EXPECT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, r.get(), &h), -1);
    EXPECT_EQ(log.lines().back(),
              "ASIO_OpenKemoAudioStream: Error...record " + addr8(r.get()) + " has no valid ring buffer\n");
    GenericDeviceSetup setup = genericPairSetup(2, "Generic Two", 1, 1);
    EXPECT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, r.get(), &h), -1);
    EXPECT_EQ(log.lines().back(),
              "ASIO_OpenGenericAudioStream: Error...record " + addr8(r.get()) + " has no valid ring buffer\n");
    EXPECT_EQ(h, &r.rwbl);
    EXPECT_EQ(r.rwbl.devId, -7);
    EXPECT_EQ(r.rwbl.asioStream, -7);
    EXPECT_EQ(std::memcmp(&before, &r.rwbl.ring, sizeof before), 0);
}

INSTANTIATE_TEST_SUITE_P(BadHeads, HostileRecord, ::testing::ValuesIn(kBadHeads),
                         [](const auto& param) { return std::string(param.param.name); });

// A ring buffer of 1 byte up to 2^30 bytes is a real one.
TEST_F(LibraryOn, SmallestRingBufferIsAccepted) {
    start({plain("Generic Two", 2, 2)});
    // A size of 1 is 2^0 and gives a big mask of 1 and a small mask of 0.
    HostRecord r(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1);
    GenericDeviceSetup setup = genericPairSetup(1, "Generic Two", 1, 1);
    Rwbl* h = nullptr;
    EXPECT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, r.get(), &h), 0);
    EXPECT_EQ(ASIO_CloseAudioStream(h), 0);
}

TEST_F(LibraryOn, DeviceNumbersAtTheEndsOfTheIntRangeAreRefused) {
    start({plain("Generic Two", 2, 2)});
    HostRecord r(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12);
    Rwbl* h = nullptr;
    // With one device only number 1 is valid, and 0 and 2 are its neighbours. INT_MIN must be
    // refused before 1 is subtracted to form an index, since that subtraction would overflow.
    for (int number : {INT_MIN, INT_MIN + 1, 0, 2, INT_MAX}) {
        GenericDeviceSetup setup = genericPairSetup(number, "Generic Two", 1, 1);
        LogCapture log;
        EXPECT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, r.get(), &h), -1);
        EXPECT_EQ(log.lines().back(), "ASIO_OpenGenericAudioStream: Error...unknown device number " +
                                          std::to_string(number) + " (1 devices)\n");
    }
}

}  // namespace
}  // namespace kemo::test
