// Once ASIO_CloseAudioStream has returned, whatever it returned, no stream
// ever touches the record again: each case leaves a record in a state a
// hostile or unlucky host can reach, closes it, brings a stream back to
// life on the device and checks that the record was left alone.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KemoASIO.h"
#include "backend/virtual/virtual_clock.h"
#include "devices/device_tables.h"
#include "support/log_capture.h"
#include "support/open_fixture.h"

namespace kemo::test {
using namespace kemo::devices;

namespace {

using backend::virtual_clock::runBuffers;

class RecordLifetime;

struct LifetimeCase {
    const char* name;
    // Leaves `a` attached somewhere in the hostile state; returns the result
    // its close must give.
    int (*arrange)(RecordLifetime& t);
    // Gets a stream running on the device again, with other records.
    void (*revive)(RecordLifetime& t);
};

class RecordLifetime : public LibraryOn, public ::testing::WithParamInterface<LifetimeCase> {
  protected:
    void SetUp() override { start({plain("Generic Four", 4, 4), fastTrackUltra()}); }

  public:
    int openGeneric(GenericDeviceSetup setup, int src, int dest, HostRecord& r) {
        Rwbl* h = nullptr;
        return ASIO_OpenGenericAudioStream(&setup, src, dest, r.get(), &h);
    }
    int openFtu(int src, int dest, HostRecord& r) {
        Rwbl* h = nullptr;
        return ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, src, dest, r.get(), &h);
    }
    // Device 1, microphones 1-4, analog outputs 1-2, line inputs 3-4.
    static GenericDeviceSetup generic() {
        GenericDeviceSetup s = genericPairSetup(1, "Generic Four", 1, 1);
        s.micCount = 4;
        s.micChannels[2] = 3;
        s.micChannels[3] = 4;
        s.lineCount = 2;
        s.lineChannels[0] = 3;
        s.lineChannels[1] = 4;
        return s;
    }

    HostRecord a{KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12};
    HostRecord b{KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12};
    HostRecord c{KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12};
};

void PrintTo(const LifetimeCase& c, std::ostream* os) { *os << c.name; }

bool inAnySlot(const Rwbl* r) {
    auto holds = [r](const audio::IoInfo& io) {
        for (int j = 0; j < base::kSlotCount; ++j)
            if (io.inStreams[j] == r || io.outStreams[j] == r) return true;
        return false;
    };
    for (const auto& e : kemoDevInfo)
        if (holds(e.ioInfo)) return true;
    for (const auto& e : asioDevInfo)
        if (holds(e.ioInfo)) return true;
    return false;
}

const LifetimeCase kCases[] = {
    {"RefusedOpenAfterTheReopenRuleClosedTheStream",
     [](RecordLifetime& t) {
         EXPECT_EQ(t.openGeneric(t.generic(), KEMO_SRC_MIC, KEMO_DEST_NONE, t.a), 0);
         EXPECT_EQ(ASIO_StartStream(t.a.get()), 0);
         // Another source closes the stream; slot 0 is taken: refused.
         EXPECT_EQ(t.openGeneric(t.generic(), KEMO_SRC_LINE, KEMO_DEST_NONE, t.b), -1);
         return -1;  // "Device ... not open"
     },
     [](RecordLifetime& t) {
         EXPECT_EQ(t.openGeneric(t.generic(), KEMO_SRC_LINE, KEMO_DEST_ANALOG12, t.c), 0);
         EXPECT_EQ(ASIO_StartStream(t.c.get()), 0);
     }},
    {"BackEndRefusedTheReopen",
     [](RecordLifetime& t) {
         t.a.rwbl.chans = KEMO_CHANS_ANALOG34;  // slot 1
         EXPECT_EQ(t.openGeneric(t.generic(), KEMO_SRC_MIC, KEMO_DEST_NONE, t.a), 0);
         EXPECT_EQ(ASIO_StartStream(t.a.get()), 0);
         // Outputs 7-8 do not exist: the stream is closed for the new
         // destination and the back end refuses the new one.
         GenericDeviceSetup bad = t.generic();
         bad.analogOutChannels[0] = 7;
         bad.analogOutChannels[1] = 8;
         EXPECT_EQ(t.openGeneric(bad, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, t.c), -1);
         return -1;
     },
     [](RecordLifetime& t) {
         EXPECT_EQ(t.openGeneric(t.generic(), KEMO_SRC_MIC, KEMO_DEST_ANALOG12, t.c), 0);
         EXPECT_EQ(ASIO_StartStream(t.c.get()), 0);
     }},
    {"GenericOpenAfterAKnownOne",
     [](RecordLifetime& t) {
         EXPECT_EQ(t.openFtu(KEMO_SRC_MIC, KEMO_DEST_NONE, t.a), 0);
         EXPECT_EQ(ASIO_StartStream(t.a.get()), 0);
         // Refused after it switched to the generic table.
         EXPECT_EQ(t.openGeneric(t.generic(), KEMO_SRC_NONE, KEMO_DEST_ANALOG12, t.b), -1);
         return 0;  // the Fast Track Ultra's last record: its stream closes
     },
     [](RecordLifetime& t) {
         EXPECT_EQ(t.openFtu(KEMO_SRC_MIC, KEMO_DEST_ANALOG12, t.c), 0);
         EXPECT_EQ(ASIO_StartStream(t.c.get()), 0);
     }},
    {"OneRecordInTwoSlots",
     [](RecordLifetime& t) {
         EXPECT_EQ(t.openGeneric(t.generic(), KEMO_SRC_MIC, KEMO_DEST_ANALOG12, t.a), 0);
         t.a.rwbl.chans = KEMO_CHANS_ANALOG34;
         EXPECT_EQ(t.openGeneric(t.generic(), KEMO_SRC_MIC, KEMO_DEST_ANALOG12, t.a), 0);
         EXPECT_EQ(t.openGeneric(t.generic(), KEMO_SRC_MIC, KEMO_DEST_ANALOG12, t.c), 0);
         EXPECT_EQ(ASIO_StartStream(t.c.get()), 0);
         return 0;  // c keeps the stream open
     },
     [](RecordLifetime&) {}},
};

TEST_P(RecordLifetime, ClosedRecordIsNeverTouchedAgain) {
    const LifetimeCase& step = GetParam();
    const int expected = step.arrange(*this);
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(inAnySlot(a.get()));
    EXPECT_EQ(ASIO_CloseAudioStream(a.get()), expected);
    EXPECT_FALSE(inAnySlot(a.get()));

    const int32_t writeIndex = a.rwbl.ring.writeIndex;
    step.revive(*this);
    ASSERT_GT(runBuffers(4), 0);
    EXPECT_EQ(a.rwbl.ring.writeIndex, writeIndex);
    EXPECT_EQ(a.rwbl.ring.readIndex, 0);
}

INSTANTIATE_TEST_SUITE_P(HostileStates, RecordLifetime, ::testing::ValuesIn(kCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace kemo::test
