// ASIO_OpenKemoAudioStream on virtual known models, with the manual clock.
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

// The tests open known device models through ASIO_OpenKemoAudioStream and check the log, the
// record, the handle and the model's entry in the global kemoDevInfo table. The main path finds
// the model, opens one record per direction on a shared stream, starts it, runs buffers by hand
// and closes the records one by one. Other tests change the source or destination to force a
// reopen, or provoke refusals at different stages. The stage matters, because it decides whether
// the mode, the stored settings and the handle have already been changed when the call returns -1.
const std::string kOpen = "ASIO_OpenKemoAudioStream: ";

// No device is started by this fixture itself, so a test must call startFtu or start before it
// opens a stream.
class KnownOpen : public LibraryOn {
  protected:
    // A dummy device first, so the model's back-end index (1) differs from its id.
    void startFtu(const std::string& signal = "counter") {
        start({plain("Some Other Interface", 2, 2), fastTrackUltra(signal)});
    }
};

// Builds the selector lines as the log prints them, with a two-digit position before the value:
// {2, 3} gives "  00: 2" and "  01: 3", each ending in a newline.
std::vector<std::string> selectorLines(const std::vector<int>& selectors) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < selectors.size(); ++i) {
        // Two ints of up to 11 characters, the four fixed characters, the newline and the
        // terminator need 28 bytes, so 32 are enough.
        char text[32];
        std::snprintf(text, sizeof text, "  %02d: %d\n", static_cast<int>(i), selectors[i]);
        lines.push_back(text);
    }
    return lines;
}

// Joins the groups in the given order, so that an expected log can mix literal lines with those
// from selectorLines.
std::vector<std::string> concat(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Follows one stream through its whole life: find, open for input, attach an output, run a buffer,
// abort, close and terminate.
TEST_F(KnownOpen, TypicalRoadOnTheFastTrackUltra) {
    startFtu();
    // The result is the back-end index, 1 because a dummy device comes first. The open calls below
    // take the model's id instead.
    ASSERT_EQ(ASIO_FindKemoDevice(KEMO_DEVICE_FTU), 1);
    HostRecord in(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12);
    HostRecord out(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12);
    Rwbl* handle = nullptr;
    KemoDevInfo& e = kemoDevInfo[KEMO_DEVICE_FTU];

    LogCapture log;
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, in.get(), &handle), 0);
    const std::vector<std::string> first = concat({
        {kOpen +
             "device = M-Audio Fast Track Ultra, src = Mic, dest = Analog 1-2, chans = Analog 1-2, "
             "direction = Input, rwblPtr = " +
             addr8(in.get()) + "\n",
         kOpen + "Input Selectors\n"},
        selectorLines({0, 1, 2, 3}),
        {kOpen + "Output Selectors\n"},
        selectorLines({0, 1}),
        {kOpen + "inputParameters.device = 1\n", kOpen + "inputParameters.channelCount = 4\n",
         kOpen + "outputParameters.device = 1\n", kOpen + "outputParameters.channelCount = 2\n",
         kOpen + "M-Audio Fast Track Ultra (stream = " + addr8(in.get()) + ")\n", kOpen + "asioStream = 0\n",
         kOpen + "kemoDevInfo[devId].ioInfo.inStreams[asioStream] = " + addr(in.get()) + "\n",
         kOpen + "kemoDevInfo[devId].ioInfo.outStreams[asioStream] = 0\n"},
    });
    EXPECT_EQ(log.lines(), first);
    EXPECT_EQ(handle, in.get());
    EXPECT_EQ(in.rwbl.devId, KEMO_DEVICE_FTU);
    EXPECT_EQ(in.rwbl.asioStream, 0);
    EXPECT_EQ(e.ioInfo.inStreams[0], in.get());
    EXPECT_EQ(e.ioInfo.inChannels, 4);
    EXPECT_EQ(e.ioInfo.outChannels, 2);
    EXPECT_EQ(apiMode, ApiMode::Kemo);
    // The stream pointer is kept so that the second call can be shown to reuse the stream rather
    // than open another.
    PaStream* const stream = e.paStream;
    ASSERT_NE(stream, nullptr);

    // The same setting with the output record: no reopen, no parameter lines.
    log.clear();
    Rwbl* outHandle = nullptr;
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, out.get(), &outHandle), 0);
    EXPECT_EQ(e.paStream, stream);
    EXPECT_EQ(outHandle, out.get());
    EXPECT_EQ(e.ioInfo.outStreams[0], out.get());
    EXPECT_EQ(out.rwbl.asioStream, 0);
    // The parameter lines are written when a stream is opened, so their absence confirms that the
    // record just joined the existing one.
    for (const auto& line : log.lines()) EXPECT_EQ(line.find("Parameters"), std::string::npos) << line;
    EXPECT_TRUE(log.contains(kOpen + "kemoDevInfo[devId].ioInfo.inStreams[asioStream] = " + addr(in.get()) + "\n"));
    EXPECT_TRUE(log.contains(kOpen + "kemoDevInfo[devId].ioInfo.outStreams[asioStream] = " + addr(out.get()) + "\n"));

    // One buffer: microphones 1 and 2 into the input record, 4 bytes a
    // frame taken from the output record.
    std::vector<int16_t> samples(2 * 300, 7);
    // 600 samples make 300 stereo frames. One buffer takes 256 of them, leaving 44 frames of 4
    // bytes, or 176 bytes, in the ring.
    ASSERT_EQ(writeOutput(out, samples), 300);
    ASSERT_EQ(ASIO_StartStream(handle), 0);
    EXPECT_EQ(ASIO_StreamActive(handle), 1);
    ASSERT_EQ(runBuffers(1), 1);
    expectCounterPair(in, 0, 1, 0, 256);
    EXPECT_EQ(RingBuffer_GetReadAvailable(&out.rwbl.ring), 44 * 4);

    // Aborting stops the stream but leaves both records attached, so each must still be closed.
    EXPECT_EQ(ASIO_AbortStream(handle), 0);
    EXPECT_EQ(ASIO_StreamActive(handle), 0);
    EXPECT_EQ(ASIO_CloseAudioStream(handle), 0);
    // The stream stays open while the output record is attached. Closing that last record closes
    // it and clears its pointer.
    EXPECT_EQ(e.streamOpen, 1);
    EXPECT_EQ(ASIO_CloseAudioStream(outHandle), 0);
    EXPECT_EQ(e.streamOpen, 0);
    EXPECT_EQ(e.paStream, nullptr);
    EXPECT_EQ(ASIO_Terminate(), 0);
}

// Widening the destination from two to four analog outputs needs a new stream. The records
// attached to the old one must be carried over and served by the new one.
TEST_F(KnownOpen, ThirdCallReopensWithFourOutputsAndKeepsTheRecords) {
    startFtu();
    HostRecord a(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12);
    HostRecord b(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12);
    HostRecord c(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG34);
    Rwbl* h = nullptr;
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, a.get(), &h), 0);
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, b.get(), &h), 0);
    // The stream is started before the reopen, so finding it inactive afterwards is a result of
    // the reopen and not of a missing start.
    ASSERT_EQ(ASIO_StartStream(a.get()), 0);

    LogCapture log;
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG14, c.get(), &h), 0);
    EXPECT_TRUE(log.contains(kOpen + "outputParameters.channelCount = 4\n")) << log.transcript();
    KemoDevInfo& e = kemoDevInfo[KEMO_DEVICE_FTU];
    EXPECT_EQ(e.ioInfo.outChannels, 4);
    EXPECT_EQ(e.ioInfo.inStreams[0], a.get());
    EXPECT_EQ(e.ioInfo.outStreams[0], b.get());
    EXPECT_EQ(e.ioInfo.outStreams[1], c.get());
    // The new stream is stopped until the host starts it.
    EXPECT_EQ(ASIO_StreamActive(a.get()), 0);
    // The records share one stream, so starting it through the newest handle also serves the two
    // older ones.
    ASSERT_EQ(ASIO_StartStream(c.get()), 0);

    // Each output ring gets exactly one buffer of 256 frames, so both must be empty after a single
    // run.
    ASSERT_EQ(writeOutput(b, std::vector<int16_t>(2 * 256, 1)), 256);
    ASSERT_EQ(writeOutput(c, std::vector<int16_t>(2 * 256, 2)), 256);
    ASSERT_EQ(runBuffers(1), 1);
    EXPECT_EQ(RingBuffer_GetReadAvailable(&b.rwbl.ring), 0);
    EXPECT_EQ(RingBuffer_GetReadAvailable(&c.rwbl.ring), 0);
    // Frames count from the new stream's opening.
    expectCounterPair(a, 0, 1, 0, 256);
}

// Slot choice and its refusals; each refusal line carries the record's chans.
class KnownRoutes : public KnownOpen, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(KnownRoutes, SlotOrRefusal) {
    const RouteCase& rc = GetParam();
    startFtu();
    HostRecord r(rc.direction, rc.chans);
    Rwbl* h = reinterpret_cast<Rwbl*>(&r);  // any non-null value: a refusal leaves it alone
    Rwbl* const before = h;
    LogCapture log;
    const int result = ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, rc.src, rc.dest, r.get(), &h);
    if (rc.slot < 0) {
        EXPECT_EQ(result, -1);
        EXPECT_EQ(log.lines().back(), kOpen + rc.line) << log.transcript();
        EXPECT_EQ(h, before);
        // The value -7 is what a fresh record carries, so these checks show that the refusal wrote
        // neither the device nor the slot.
        EXPECT_EQ(r.rwbl.devId, -7);
        EXPECT_EQ(r.rwbl.asioStream, -7);
    } else {
        EXPECT_EQ(result, 0) << log.transcript();
        EXPECT_EQ(r.rwbl.asioStream, rc.slot);
        const IoInfo& io = kemoDevInfo[KEMO_DEVICE_FTU].ioInfo;
        // Input and output slots are separate tables, so the record's direction decides where it
        // must be found.
        EXPECT_EQ((rc.direction == KEMO_DIRECTION_INPUT ? io.inStreams : io.outStreams)[rc.slot], r.get());
    }
}

// The model has two microphone pairs, so Analog 3-4 gives slot 1 and Analog 5-6 is refused. Line
// and S/PDIF sources use slot 0 whatever pair the record names. For analog outputs the slot
// follows the record and not the width of the destination: Analog 7-8 gets slot 3 with a
// two-channel destination. The digital source and destination, accepted by the generic call, are
// refused here as unknown.
INSTANTIATE_TEST_SUITE_P(
    Table, KnownRoutes,
    ::testing::Values(RouteCase{KEMO_DIRECTION_INPUT, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, KEMO_CHANS_ANALOG34, 1, ""},
                      RouteCase{KEMO_DIRECTION_INPUT, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, KEMO_CHANS_ANALOG56, -1,
                                "Incorrect channel for mic input 2\n"},
                      RouteCase{KEMO_DIRECTION_INPUT, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, KEMO_CHANS_DIGITAL, -1,
                                "Incorrect channel for mic input 7\n"},
                      RouteCase{KEMO_DIRECTION_INPUT, KEMO_SRC_LINE, KEMO_DEST_ANALOG12, KEMO_CHANS_ANALOG78, 0, ""},
                      RouteCase{KEMO_DIRECTION_INPUT, KEMO_SRC_SPDIF, KEMO_DEST_ANALOG12, KEMO_CHANS_AESEBU, 0, ""},
                      RouteCase{KEMO_DIRECTION_INPUT, KEMO_SRC_NONE, KEMO_DEST_ANALOG12, KEMO_CHANS_ANALOG12, -1,
                                "Unknown channel selection for input stream0\n"},
                      RouteCase{KEMO_DIRECTION_INPUT, KEMO_SRC_DIGITAL, KEMO_DEST_ANALOG12, KEMO_CHANS_DIGITAL, -1,
                                "Unknown channel selection for input stream7\n"},
                      RouteCase{KEMO_DIRECTION_INPUT, 9, KEMO_DEST_ANALOG12, KEMO_CHANS_ANALOG34, -1,
                                "Unknown channel selection for input stream1\n"},
                      RouteCase{KEMO_DIRECTION_OUTPUT, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, KEMO_CHANS_ANALOG78, 3, ""},
                      RouteCase{KEMO_DIRECTION_OUTPUT, KEMO_SRC_MIC, KEMO_DEST_ANALOG16, KEMO_CHANS_SPDIF, -1,
                                "Unknown channel selection for analog output4\n"},
                      RouteCase{KEMO_DIRECTION_OUTPUT, KEMO_SRC_MIC, KEMO_DEST_SPDIF, KEMO_CHANS_ANALOG56, 0, ""},
                      RouteCase{KEMO_DIRECTION_OUTPUT, KEMO_SRC_MIC, KEMO_DEST_AC3, KEMO_CHANS_AC3, 0, ""},
                      RouteCase{KEMO_DIRECTION_OUTPUT, KEMO_SRC_MIC, KEMO_DEST_NONE, KEMO_CHANS_ANALOG12, -1,
                                "Unknown channel selection for output stream0\n"},
                      RouteCase{KEMO_DIRECTION_OUTPUT, KEMO_SRC_MIC, KEMO_DEST_DIGITAL, KEMO_CHANS_DIGITAL, -1,
                                "Unknown channel selection for output stream7\n"},
                      RouteCase{KEMO_DIRECTION_OUTPUT, KEMO_SRC_MIC, -2, KEMO_CHANS_ANALOG34, -1,
                                "Unknown channel selection for output stream1\n"}));

// Both records ask for input slot 1 with the same settings. The first must keep it, and the second
// must come back unmarked, with its handle still null.
TEST_F(KnownOpen, ATakenSlotIsRefused) {
    startFtu();
    HostRecord a(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG34);
    HostRecord b(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG34);
    Rwbl* h = nullptr;
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, a.get(), &h), 0);
    LogCapture log;
    Rwbl* h2 = nullptr;
    EXPECT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, b.get(), &h2), -1);
    EXPECT_EQ(log.lines().back(), kOpen + "Device/channel already open\n");
    EXPECT_EQ(h2, nullptr);
    EXPECT_EQ(kemoDevInfo[KEMO_DEVICE_FTU].ioInfo.inStreams[1], a.get());
    EXPECT_EQ(b.rwbl.asioStream, -7);
}

// This refusal comes from opening the stream, after the selectors have been built. The handle is
// therefore set to null, whereas a refused slot leaves it unchanged.
TEST_F(KnownOpen, RefusedStreamNamesTheErrorAndClearsStreamOut) {
    startFtu();
    HostRecord r(KEMO_DIRECTION_INPUT, KEMO_CHANS_AESEBU);
    Rwbl* h = r.get();
    LogCapture log;
    // The Fast Track Ultra has no AES/EBU channels: selectors -1, 0.
    EXPECT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_AESEBU, KEMO_DEST_ANALOG12, r.get(), &h), -1);
    EXPECT_EQ(h, nullptr);
    EXPECT_TRUE(log.contains("  00: -1\n"));
    EXPECT_EQ(log.lines().back(), kOpen + "Error -9998 (paInvalidChannelCount) opening stream\n");
    EXPECT_EQ(kemoDevInfo[KEMO_DEVICE_FTU].streamOpen, 0);
    // The record is not attached when opening fails, so the slot stays free and the record keeps
    // its fresh values.
    EXPECT_EQ(kemoDevInfo[KEMO_DEVICE_FTU].ioInfo.inStreams[0], nullptr);
    EXPECT_EQ(r.rwbl.devId, -7);
}

struct Analog18Case {
    const char* label;
    int devId;
    // The expected refusal text without the function name, which the test puts in front.
    const char* line;
};

void PrintTo(const Analog18Case& c, std::ostream* os) { *os << c.label; }

class Analog18 : public KnownOpen, public ::testing::WithParamInterface<Analog18Case> {};

TEST_P(Analog18, RefusedOnModelsWithoutEightAnalogOutputs) {
    // All four models are started together, so one body can serve every case and the case picks
    // its model by id.
    start({fastTrackUltra(), motu4PreMicGuitar(), usbPre(), usbPre2()});
    const Analog18Case& c = GetParam();
    // The destination is refused for input records too, because the check concerns the stream's
    // outputs and not the record's direction. The second pass also shows that repeating the
    // refused settings gives the same refusal.
    for (int32_t direction : {KEMO_DIRECTION_INPUT, KEMO_DIRECTION_OUTPUT}) {
        HostRecord r(direction, KEMO_CHANS_ANALOG12);
        Rwbl* h = r.get();
        LogCapture log;
        EXPECT_EQ(ASIO_OpenKemoAudioStream(c.devId, KEMO_SRC_LINE, KEMO_DEST_ANALOG18, r.get(), &h), -1);
        EXPECT_EQ(log.lines().back(), kOpen + c.line) << log.transcript();
        EXPECT_EQ(h, r.get());
        // The destination is stored before the model check refuses it, while the channel count
        // stays 0 and no stream is opened. Code that reads this entry cannot take a stored
        // destination as proof of an open stream.
        EXPECT_EQ(kemoDevInfo[c.devId].dest, KEMO_DEST_ANALOG18);
        EXPECT_EQ(kemoDevInfo[c.devId].ioInfo.outChannels, 0);
        EXPECT_EQ(kemoDevInfo[c.devId].streamOpen, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, Analog18,
    ::testing::Values(
        Analog18Case{"FTU", KEMO_DEVICE_FTU, "FTU does not support analog channels 7-8\n"},
        Analog18Case{"Pre4", KEMO_DEVICE_4PRE, "MOTU 4Pre does not support analog channels 7-8\n"},
        Analog18Case{"USBPre", KEMO_DEVICE_USBPRE, "Sound Devices USBPre does not support analog channels 7-8\n"},
        Analog18Case{"USBPre2", KEMO_DEVICE_USBPRE2, "Sound Devices USBPre2 does not support analog channels 7-8\n"}),
    [](const auto& param) { return std::string(param.param.label); });

// On this model the microphone selectors are 2, 3, 0, 1, so Analog 1-2 receives device channels 2
// and 3, and Analog 3-4 receives channels 0 and 1.
TEST_F(KnownOpen, MicGuitarFourPreTakesItsMicrophonesPairsSwapped) {
    start({motu4PreMicGuitar()});
    HostRecord first(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12);
    HostRecord second(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG34);
    Rwbl* h = nullptr;
    LogCapture log;
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_4PRE, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, first.get(), &h), 0);
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_4PRE, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, second.get(), &h), 0);
    const auto listing = selectorLines({2, 3, 0, 1});
    // The search needs the four lines next to each other and in this order, so the same selectors
    // listed in another order would not match.
    EXPECT_NE(std::search(log.lines().begin(), log.lines().end(), listing.begin(), listing.end()), log.lines().end());
    ASSERT_EQ(ASIO_StartStream(h), 0);
    ASSERT_EQ(runBuffers(1), 1);
    expectCounterPair(first, 2, 3, 0, 256);
    expectCounterPair(second, 0, 1, 0, 256);
}

// The model's microphones make two channels, yet a record for the second pair is accepted. A
// successful open therefore does not promise that the record will receive audio.
TEST_F(KnownOpen, UsbPreMicrophonesAreOnePair) {
    start({usbPre2()});
    HostRecord mic(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12);
    HostRecord unserved(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG34);
    Rwbl* h = nullptr;
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_USBPRE2, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, mic.get(), &h), 0);
    EXPECT_EQ(kemoDevInfo[KEMO_DEVICE_USBPRE2].ioInfo.inChannels, 2);
    // Attached to slot 1 but never served: the stream has one input pair.
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_USBPRE2, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, unserved.get(), &h), 0);
    EXPECT_EQ(unserved.rwbl.asioStream, 1);
    ASSERT_EQ(ASIO_StartStream(h), 0);
    // Two buffers give 512 frames, which also checks that the counter continues across the buffer
    // boundary.
    ASSERT_EQ(runBuffers(2), 2);
    expectCounterPair(mic, 0, 1, 0, 512);
    EXPECT_EQ(RingBuffer_GetReadAvailable(&unserved.rwbl.ring), 0);
}

TEST_F(KnownOpen, AbsentModelOrUnknownIdChangesNothing) {
    startFtu();
    HostRecord r(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12);
    // A successful open sets the mode to Kemo, so starting from Asio would reveal a switch made
    // before the refusal.
    apiMode = ApiMode::Asio;
    for (int devId : {KEMO_DEVICE_TRAVELER, 6, -1, 40}) {
        Rwbl* h = r.get();
        LogCapture log;
        EXPECT_EQ(ASIO_OpenKemoAudioStream(devId, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, r.get(), &h), -1);
        ASSERT_EQ(log.lines().size(), 1u) << log.transcript();
        // For an id that belongs to no model the call line is still written, with an empty device
        // name. The absent model is left out of this check because it does have a name.
        if (devId != KEMO_DEVICE_TRAVELER) {
            EXPECT_EQ(log.lines()[0].rfind(kOpen + "device = , src = Mic", 0), 0u) << log.lines()[0];
        }
        EXPECT_EQ(h, r.get());
        EXPECT_EQ(apiMode, ApiMode::Asio);
    }
}

TEST_F(KnownOpen, RefusesNullPointersAndUnknownDirections) {
    startFtu();
    // Direction 2 is neither input nor output. The null checks come before the record is read, so
    // this value matters only in the third call.
    HostRecord r(2, KEMO_CHANS_ANALOG12);
    Rwbl* h = r.get();
    apiMode = ApiMode::Asio;
    LogCapture log;
    EXPECT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, nullptr, &h), -1);
    EXPECT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, r.get(), nullptr), -1);
    EXPECT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, r.get(), &h), -1);
    EXPECT_EQ(log.lines().back(), kOpen + "Error...unknown record direction 2\n");
    for (const auto& line : log.lines()) EXPECT_EQ(line.rfind(kOpen, 0), 0u) << line;
    EXPECT_EQ(log.lines().size(), 4u);  // two refusals, then the call line and the refusal
    EXPECT_EQ(apiMode, ApiMode::Asio);
    EXPECT_EQ(h, r.get());
    // The source is still KEMO_SRC_NONE, so an unknown direction is refused before the settings
    // are stored, earlier than an unsupported destination.
    EXPECT_EQ(kemoDevInfo[KEMO_DEVICE_FTU].src, KEMO_SRC_NONE);
    EXPECT_EQ(kemoDevInfo[KEMO_DEVICE_FTU].streamOpen, 0);
}

// The changed destination closes the running stream before the slot choice fails, so a refused
// call can still silence a stream that was working.
TEST_F(KnownOpen, OutputRecordWithoutDestinationClosesTheRunningStreamThenFails) {
    startFtu();
    HostRecord a(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12);
    HostRecord b(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12);
    Rwbl* h = nullptr;
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, a.get(), &h), 0);
    ASSERT_EQ(ASIO_StartStream(h), 0);
    LogCapture log;
    EXPECT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_NONE, b.get(), &h), -1);
    EXPECT_EQ(log.lines().back(), kOpen + "Unknown channel selection for output stream0\n");
    EXPECT_EQ(kemoDevInfo[KEMO_DEVICE_FTU].streamOpen, 0);
    // The input record keeps its slot although its stream is gone, ready to be served again by a
    // later reopen.
    EXPECT_EQ(kemoDevInfo[KEMO_DEVICE_FTU].ioInfo.inStreams[0], a.get());
    // An output-only stream needs no input record.
    HostRecord c(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG34);
    // Without a source the stream opens with 0 input channels, even though an input record is
    // still attached. Analog 3-4 takes output slot 1, within the four channels opened.
    EXPECT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_NONE, KEMO_DEST_ANALOG14, c.get(), &h), 0);
    EXPECT_EQ(kemoDevInfo[KEMO_DEVICE_FTU].ioInfo.inChannels, 0);
    EXPECT_EQ(kemoDevInfo[KEMO_DEVICE_FTU].ioInfo.outChannels, 4);
}

}  // namespace
}  // namespace kemo::test
