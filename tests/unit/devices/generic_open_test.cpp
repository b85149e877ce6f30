// ASIO_OpenGenericAudioStream on virtual devices, with the manual clock.
#include <cstring>
#include <ostream>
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

// The tests open streams on virtual devices through ASIO_OpenGenericAudioStream with channel lists
// supplied by the host, then check the log, the handle, the record and the global asioDevInfo
// entry. Tests that also check audio start the stream, advance the manual clock by whole buffers
// and compare the record's ring with the counter signal, which shows which device channels
// arrived. GenericOpen prepares the devices and lists, while GenericRoutes and GenericRefusals run
// one body over a table of cases. An attached record holds its slot even when the stream behind it
// is closed by a reopen, so tests with several records depend on the order of their calls.
const std::string kOpen = "ASIO_OpenGenericAudioStream: ";

// The microphone, line and digital lists name separate device channels (1-4, 5-6 and 7-8), so the
// selectors and the counter values show which list an open call used.
class GenericOpen : public LibraryOn {
  protected:
    // Device 2 (devId 1): 8 inputs, 8 outputs, on the counter signal.
    void SetUp() override {
        // The smaller device comes first so that the device under test has host number 2 but table
        // index 1. Mixing up the two numberings would then reach another entry.
        start({plain("First Interface", 2, 2), plain("Studio Interface", 8, 8)});
        setup = genericSetup(2, "Studio Interface");
        setup.micCount = 4;
        // The host numbers channels from 1 and the selectors count from 0, so channels 1 to 4
        // become selectors 0 to 3.
        for (int i = 0; i < 4; ++i) setup.micChannels[i] = i + 1;
        setup.lineCount = 2;
        setup.lineChannels[0] = 5;
        setup.lineChannels[1] = 6;
        setup.digitalCount = 2;
        setup.digitalChannels[0] = 7;
        setup.digitalChannels[1] = 8;
        setup.analogOutCount = 2;
        setup.analogOutChannels[0] = 1;
        setup.analogOutChannels[1] = 2;
    }
    GenericDeviceSetup setup{};
    // This is a reference into the global table, not a copy, so a check made after an open call
    // reads the current state.
    AsioDevInfo& e = asioDevInfo[1];
};

TEST_F(GenericOpen, FirstCallOpensTheHostsListsAndAttachesToThePairsSlot) {
    // Analog 3-4 is the second pair, so the record must land in slot 1 and receive device channels
    // 2 and 3, counted from 0.
    HostRecord in(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG34);
    Rwbl* h = nullptr;
    LogCapture log;
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, in.get(), &h), 0);
    // The whole log is compared, so an added, missing or moved line fails the test. Channel lists
    // show the host's numbers, and selectors show the same numbers less one.
    const std::vector<std::string> expected = {
        kOpen + "src = Mic, dest = Analog 1-2, chans = Analog 3-4, direction = Input, rwblPtr = " + addr8(in.get()) +
            "\n",
        kOpen + "Mic Input Channels\n",
        "    0 -  1\n",
        "    1 -  2\n",
        "    2 -  3\n",
        "    3 -  4\n",
        kOpen + "Input Selectors\n",
        "  00: 0\n",
        "  01: 1\n",
        "  02: 2\n",
        "  03: 3\n",
        kOpen + "Analog Output Channels\n",
        "    0 -  1\n",
        "    1 -  2\n",
        kOpen + "Output Selectors\n",
        "  00: 0\n",
        "  01: 1\n",
        kOpen + "inputParameters.device = 1\n",
        kOpen + "inputParameters.channelCount = 4\n",
        kOpen + "outputParameters.device = 1\n",
        kOpen + "outputParameters.channelCount = 2\n",
        kOpen + "Studio Interface (stream = " + addr8(in.get()) + ")\n",
        kOpen + "asioStream = 1\n",
        kOpen + "asioDevInfo[devId].ioInfo.inStreams[asioStream] = " + addr(in.get()) + "\n",
        kOpen + "asioDevInfo[devId].ioInfo.outStreams[asioStream] = 0\n",
    };
    EXPECT_EQ(log.lines(), expected);
    EXPECT_EQ(apiMode, ApiMode::Asio);
    EXPECT_EQ(h, in.get());
    EXPECT_EQ(in.rwbl.devId, 1);
    EXPECT_EQ(in.rwbl.asioStream, 1);
    EXPECT_EQ(e.ioInfo.inStreams[1], in.get());

    ASSERT_EQ(ASIO_StartStream(h), 0);
    ASSERT_EQ(runBuffers(1), 1);
    // One buffer is 256 frames, so this covers frames 0 to 255 of the pair.
    expectCounterPair(in, 2, 3, 0, 256);
}

// The first two calls share one stream because their source and destination match. The third
// changes the destination, which forces a reopen while the attached records stay in their slots.
TEST_F(GenericOpen, DigitalOutputReopensAndKeepsTheRecords) {
    HostRecord in(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12);
    HostRecord analog(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG34);
    HostRecord spdif(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_SPDIF);
    Rwbl* h = nullptr;
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, in.get(), &h), 0);
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, analog.get(), &h), 0);
    // The capture starts after the first two calls, so the parameter line found below can come
    // only from the third call and proves the reopen.
    LogCapture log;
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_SPDIF, spdif.get(), &h), 0);
    EXPECT_TRUE(log.contains(kOpen + "Digital Output Channels\n"));
    EXPECT_TRUE(log.contains(kOpen + "inputParameters.channelCount = 4\n"));
    // The digital list holds channels 7 and 8, which become selectors 6 and 7.
    EXPECT_EQ(e.outputSelectors[0], 6);
    EXPECT_EQ(e.outputSelectors[1], 7);
    EXPECT_EQ(e.ioInfo.inStreams[0], in.get());
    // The analog record keeps slot 1, although the digital list that now feeds the output has just
    // one pair.
    EXPECT_EQ(e.ioInfo.outStreams[1], analog.get());
    EXPECT_EQ(e.ioInfo.outStreams[0], spdif.get());

    // Slot 0 taken in the output direction: the stream closed by the
    // reopen rule stays closed.
    HostRecord another(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12);
    log.clear();
    // Analog 1-2 asks for output slot 0, which the S/PDIF record holds. The changed destination
    // closes the stream before the slot is examined, so the refusal leaves no open stream.
    EXPECT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG14, another.get(), &h), -1);
    EXPECT_EQ(log.lines().back(), kOpen + "Device/channel already open\n");
    HostRecord digital(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12);
    // The digital destination also leads to slot 0. The refusal is the same with the stream
    // already closed, because the slot belongs to the attached record and not to the stream.
    EXPECT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_DIGITAL, digital.get(), &h), -1);
    EXPECT_EQ(log.lines().back(), kOpen + "Device/channel already open\n");
    EXPECT_EQ(e.streamOpen, 0);
}

// The source and destination stay the same here, so a reopen rule that compared just those two
// would keep the old selectors.
TEST_F(GenericOpen, ChangedHostListsReopenTheStream) {
    HostRecord a(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12);
    HostRecord b(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG34);
    Rwbl* h = nullptr;
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, a.get(), &h), 0);
    // Same src and dest, other microphone channels: the stream must follow.
    setup.micChannels[0] = 8;
    // Channels 8 and 7 become selectors 7 and 6. The descending order also shows that the list
    // order is kept and not sorted.
    setup.micChannels[1] = 7;
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, b.get(), &h), 0);
    ASSERT_EQ(ASIO_StartStream(h), 0);
    ASSERT_EQ(runBuffers(1), 1);
    // The first record was attached before the lists changed, yet it follows the new selectors of
    // pair 0. The second record is on pair 1, whose channels 3-4 did not change.
    expectCounterPair(a, 7, 6, 0, 256);
    expectCounterPair(b, 2, 3, 0, 256);
}

// A line source uses slot 0 even though the record asks for Analog 7-8; its channel field does not
// choose the slot here.
TEST_F(GenericOpen, LineInputTakesSlotZeroAndOddCountsServeWholePairsOnly) {
    HostRecord line(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG78);
    Rwbl* h = nullptr;
    setup.lineCount = 1;
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_LINE, KEMO_DEST_ANALOG12, line.get(), &h), 0);
    EXPECT_EQ(line.rwbl.asioStream, 0);
    // A single channel is enough to open the stream, but it makes no whole pair, so the ring stays
    // empty after a buffer has run.
    EXPECT_EQ(e.ioInfo.inChannels, 1);
    ASSERT_EQ(ASIO_StartStream(h), 0);
    ASSERT_EQ(runBuffers(1), 1);
    EXPECT_EQ(RingBuffer_GetReadAvailable(&line.rwbl.ring), 0);
    // The close frees input slot 0, which the first microphone record needs below. Without it that
    // open would be refused as already taken.
    ASSERT_EQ(ASIO_CloseAudioStream(h), 0);

    // Three microphones: pair 0 is served, the third channel belongs to no pair.
    setup.micCount = 3;
    HostRecord pair0(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12);
    // Three channels make one whole pair. This record is still given slot 1, but the stream has no
    // second pair to fill its ring.
    HostRecord pair1(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG34);
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, pair0.get(), &h), 0);
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, pair1.get(), &h), 0);
    ASSERT_EQ(ASIO_StartStream(h), 0);
    ASSERT_EQ(runBuffers(1), 1);
    expectCounterPair(pair0, 0, 1, 0, 256);
    EXPECT_EQ(RingBuffer_GetReadAvailable(&pair1.rwbl.ring), 0);
}

class GenericRoutes : public GenericOpen, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(GenericRoutes, SlotOrRefusal) {
    const RouteCase& rc = GetParam();
    HostRecord r(rc.direction, rc.chans);
    // The handle starts as the record itself, so one check at the end fits both outcomes: a
    // refusal leaves it alone and a success stores the same pointer.
    Rwbl* h = r.get();
    LogCapture log;
    const int result = ASIO_OpenGenericAudioStream(&setup, rc.src, rc.dest, r.get(), &h);
    if (rc.slot < 0) {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(log.lines().back(), kOpen + rc.line) << log.transcript();
        // A fresh record carries -7 here, so finding it again shows that the refusal did not write
        // a slot number.
        EXPECT_EQ(r.rwbl.asioStream, -7);
    } else {
        EXPECT_EQ(result, 0) << log.transcript();
        EXPECT_EQ(r.rwbl.asioStream, rc.slot);
    }
    EXPECT_EQ(h, r.get());
}

// A slot of -1 marks a refusal, and the number ending its line is the record's channel value.
// Microphone and analog output records take the slot of their pair, so Analog 7-8 gives slot 3
// even though the setup lists four microphones. Digital sources and destinations use slot 0. The
// unknown values 6 and 9 meet the same refusal as KEMO_SRC_NONE and KEMO_DEST_NONE.
INSTANTIATE_TEST_SUITE_P(
    Table, GenericRoutes,
    ::testing::Values(RouteCase{KEMO_DIRECTION_INPUT, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, KEMO_CHANS_ANALOG78, 3, ""},
                      RouteCase{KEMO_DIRECTION_INPUT, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, KEMO_CHANS_SPDIF, -1,
                                "Incorrect channel for mic input 4\n"},
                      RouteCase{KEMO_DIRECTION_INPUT, KEMO_SRC_DIGITAL, KEMO_DEST_ANALOG12, KEMO_CHANS_ANALOG56, 0, ""},
                      RouteCase{KEMO_DIRECTION_INPUT, KEMO_SRC_NONE, KEMO_DEST_ANALOG12, KEMO_CHANS_ANALOG12, -1,
                                "Unknown channel selection for input stream0\n"},
                      RouteCase{KEMO_DIRECTION_INPUT, 6, KEMO_DEST_ANALOG12, KEMO_CHANS_ANALOG34, -1,
                                "Unknown channel selection for input stream1\n"},
                      RouteCase{KEMO_DIRECTION_OUTPUT, KEMO_SRC_MIC, KEMO_DEST_ANALOG18, KEMO_CHANS_ANALOG56, 2, ""},
                      RouteCase{KEMO_DIRECTION_OUTPUT, KEMO_SRC_MIC, KEMO_DEST_ANALOG14, KEMO_CHANS_DIGITAL, -1,
                                "Unknown channel selection for analog output7\n"},
                      RouteCase{KEMO_DIRECTION_OUTPUT, KEMO_SRC_MIC, KEMO_DEST_DIGITAL, KEMO_CHANS_ANALOG34, 0, ""},
                      RouteCase{KEMO_DIRECTION_OUTPUT, KEMO_SRC_MIC, KEMO_DEST_NONE, KEMO_CHANS_ANALOG12, -1,
                                "Unknown channel selection for output stream0\n"},
                      RouteCase{KEMO_DIRECTION_OUTPUT, KEMO_SRC_MIC, 9, KEMO_CHANS_AC3, -1,
                                "Unknown channel selection for output stream5\n"}));

// An empty list passes the library's own checks and fails when the stream is opened, with
// PortAudio's channel count error. This late failure sets the handle to null, unlike the earlier
// refusals, which leave it alone.
TEST_F(GenericOpen, MicrophonesWithoutChannelsAreRefusedByTheBackEnd) {
    setup.micCount = 0;
    HostRecord r(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12);
    Rwbl* h = r.get();
    LogCapture log;
    EXPECT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, r.get(), &h), -1);
    EXPECT_EQ(log.lines().back(), kOpen + "Error -9998 (paInvalidChannelCount) opening stream\n");
    EXPECT_EQ(h, nullptr);
}

// Refusals before anything is written: the line begins with the export's
// name; apiMode, the table, the record and *streamOut stay as they were.
struct Refusal {
    const char* label;
    // The function changes the setup or the record in place. A lambda without captures converts to
    // this plain pointer, so the table needs no std::function.
    void (*spoil)(GenericDeviceSetup&, Rwbl&);
};

// GoogleTest finds this overload by argument lookup and prints the label; otherwise it would dump
// the raw bytes of the two pointers.
void PrintTo(const Refusal& r, std::ostream* os) { *os << r.label; }

class GenericRefusals : public GenericOpen, public ::testing::WithParamInterface<Refusal> {};

TEST_P(GenericRefusals, NothingIsWritten) {
    HostRecord r(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12);
    GetParam().spoil(setup, r.rwbl);
    Rwbl* h = r.get();
    // A successful open switches the mode to Asio, so starting from Kemo makes an early switch
    // visible.
    apiMode = ApiMode::Kemo;
    LogCapture log;
    EXPECT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, r.get(), &h), -1);
    ASSERT_FALSE(log.lines().empty());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(log.lines().back().rfind(kOpen + "Error...", 0), 0u) << log.lines().back();
    EXPECT_EQ(apiMode, ApiMode::Kemo);
    EXPECT_EQ(h, r.get());
    EXPECT_EQ(r.rwbl.devId, -7);
    // The loop covers the whole table, since a bad device number could otherwise have changed an
    // entry other than the one under test.
    for (const AsioDevInfo& entry : asioDevInfo) {
        EXPECT_EQ(entry.streamOpen, 0);
        EXPECT_EQ(entry.src, KEMO_SRC_NONE);
        EXPECT_EQ(entry.ioInfo.inChannels, 0);
    }
}

// With two devices started, number 3 is the first one past the end. The last case spoils the
// record instead of the setup. The labels become test names, so they must be unique and free of
// spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, GenericRefusals,
    ::testing::Values(Refusal{"DeviceNumberZero", [](GenericDeviceSetup& s, Rwbl&) { s.deviceNumber = 0; }},
                      Refusal{"DeviceNumberPastTheDevices", [](GenericDeviceSetup& s, Rwbl&) { s.deviceNumber = 3; }},
                      Refusal{"DeviceNumberPastTheTable", [](GenericDeviceSetup& s, Rwbl&) { s.deviceNumber = 33; }},
                      Refusal{"NegativeDeviceNumber", [](GenericDeviceSetup& s, Rwbl&) { s.deviceNumber = -4; }},
                      Refusal{"NineMicrophones", [](GenericDeviceSetup& s, Rwbl&) { s.micCount = 9; }},
                      Refusal{"NegativeCountIsHuge", [](GenericDeviceSetup& s, Rwbl&) { s.micCount = -1; }},
                      Refusal{"ThreeLineChannels", [](GenericDeviceSetup& s, Rwbl&) { s.lineCount = 3; }},
                      Refusal{"ThreeDigitalChannels", [](GenericDeviceSetup& s, Rwbl&) { s.digitalCount = 3; }},
                      Refusal{"NineAnalogOutputs", [](GenericDeviceSetup& s, Rwbl&) { s.analogOutCount = 9; }},
                      Refusal{"UnknownDirection", [](GenericDeviceSetup&, Rwbl& r) { r.direction = -1; }}),
    [](const auto& param) { return std::string(param.param.label); });

TEST_F(GenericOpen, NullPointersAreRefused) {
    HostRecord r(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12);
    Rwbl* h = r.get();
    LogCapture log;
    EXPECT_EQ(ASIO_OpenGenericAudioStream(nullptr, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, r.get(), &h), -1);
    EXPECT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, nullptr, &h), -1);
    EXPECT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, r.get(), nullptr), -1);
    // Exactly one line per call is expected, so a null pointer must be caught before the line that
    // describes the call is written.
    ASSERT_EQ(log.lines().size(), 3u);
    for (const auto& line : log.lines()) EXPECT_EQ(line.rfind(kOpen, 0), 0u) << line;
    EXPECT_EQ(apiMode, ApiMode::Kemo);
    EXPECT_EQ(h, r.get());
}

TEST_F(GenericOpen, UnterminatedNameIsPrintedUpToItsField) {
    // The fill leaves no terminator in the field, so printing must stop by length: 68 letters,
    // then the stream text.
    std::memset(setup.name, 'N', sizeof setup.name);
    HostRecord r(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12);
    Rwbl* h = nullptr;
    LogCapture log;
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, r.get(), &h), 0);
    EXPECT_TRUE(log.contains(kOpen + std::string(68, 'N') + " (stream = " + addr8(r.get()) + ")\n"));
}

}  // namespace
}  // namespace kemo::test
