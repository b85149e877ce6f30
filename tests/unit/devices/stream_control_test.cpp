// Start, activity, abort, flush and close through the records of a device,
// on the virtual drivers with the manual clock.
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

// A Fast Track Ultra with an input and an output record on pair 1-2.
class StreamControl : public LibraryOn {
  protected:
    void SetUp() override {
        // The two filler devices push Generic Four to index 3, the same number as the Fast Track
        // Ultra's model id. The lookup test at the end depends on that collision, so keep the
        // order. The Fast Track Ultra itself is back-end device 0.
        start({fastTrackUltra(), plain("Other 1", 2, 2), plain("Other 2", 2, 2), plain("Generic Four", 4, 4)});
        Rwbl* h = nullptr;
        // Both opens name the same source and destination, so they share one stream: the first
        // opens it and the second only attaches. The input record ends up in inStreams[0] and the
        // output record in outStreams[0].
        ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, in.get(), &h), 0);
        ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, out.get(), &h), 0);
    }
    HostRecord in{KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12};
    HostRecord out{KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12};
    // A reference, not a copy, so each check reads the table as the library left it after the
    // latest call.
    KemoDevInfo& e = kemoDevInfo[KEMO_DEVICE_FTU];
};

TEST_F(StreamControl, StartActivityAndAbortThroughEitherRecord) {
    LogCapture log;
    EXPECT_EQ(ASIO_StreamActive(in.get()), 0);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{"ASIO_StreamActive: stream = " + addr8(in.get()) + "\n",
                                        "ASIO_StreamActive: device = M-Audio Fast Track Ultra (KEMO))\n"}));
    log.clear();
    // Start goes through one record and the activity check through the other, which shows that the
    // state belongs to the device's stream and not to a record.
    EXPECT_EQ(ASIO_StartStream(out.get()), 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"ASIO_StartStream: stream = " + addr8(out.get()) + "\n",
                                                     "ASIO_StartStream: device = M-Audio Fast Track Ultra (KEMO)\n"}));
    EXPECT_EQ(ASIO_StreamActive(in.get()), 1);

    log.clear();
    // A start while running is passed to the back end and refused there; the caller sees -1 and
    // the PortAudio code appears only in the log.
    EXPECT_EQ(ASIO_StartStream(in.get()), -1);
    EXPECT_EQ(log.lines().back(), "ASIO_StartStream: Error -9982 (paStreamIsNotStopped) calling Pa_StartStream()\n");

    log.clear();
    EXPECT_EQ(ASIO_AbortStream(in.get()), 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"ASIO_AbortStream: stream = " + addr8(in.get()) + "\n",
                                                     "ASIO_AbortStream: device = M-Audio Fast Track Ultra (KEMO))\n"}));
    EXPECT_EQ(ASIO_StreamActive(out.get()), 0);

    // Aborting a stopped stream: only the first line.
    log.clear();
    EXPECT_EQ(ASIO_AbortStream(out.get()), 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"ASIO_AbortStream: stream = " + addr8(out.get()) + "\n"}));

    // Abort stops the stream but leaves it open, so the same records can start it again without a
    // new open.
    EXPECT_EQ(ASIO_StartStream(in.get()), 0);
    EXPECT_EQ(ASIO_StreamActive(in.get()), 1);
}

TEST_F(StreamControl, NullRecords) {
    LogCapture log;
    // Start, activity and abort treat null as nothing to do: each returns 0 and writes one line,
    // which makes three. Flush fails without a line, so the count stays at three, and close fails
    // with one, which makes four.
    EXPECT_EQ(ASIO_StartStream(nullptr), 0);
    EXPECT_EQ(ASIO_StreamActive(nullptr), 0);
    EXPECT_EQ(ASIO_AbortStream(nullptr), 0);
    EXPECT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(ASIO_FlushStream(nullptr), -1);
    EXPECT_EQ(log.lines().size(), 3u);
    EXPECT_EQ(ASIO_CloseAudioStream(nullptr), -1);
    ASSERT_EQ(log.lines().size(), 4u);
    // rfind with position 0 can match only at the start, so a result of 0 means the line begins
    // with this prefix.
    EXPECT_EQ(log.lines().back().rfind("ASIO_CloseAudioStream: ", 0), 0u);
}

TEST_F(StreamControl, RecordsNeverAttachedAreRefusedUntouched) {
    // The device's stream runs throughout, so a bad record that reached it by mistake would show
    // up in the checks after the loop.
    ASSERT_EQ(ASIO_StartStream(in.get()), 0);
    struct Bad {
        int32_t devId;
        int32_t asioStream;
    };
    // Each pair has one field out of range, so each field is tested alone: 32 and -1 as table
    // indices, 4 and -1 as slots. The last pair uses index 3, the running model's own entry, so
    // only the slot check can refuse it.
    for (const Bad bad : {Bad{32, 0}, Bad{-1, 0}, Bad{0, 4}, Bad{3, -1}}) {
        HostRecord r(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12);
        r.rwbl.devId = bad.devId;
        r.rwbl.asioStream = bad.asioStream;
        LogCapture log;
        EXPECT_EQ(ASIO_StartStream(r.get()), -1);
        EXPECT_EQ(ASIO_StreamActive(r.get()), -1);
        EXPECT_EQ(ASIO_AbortStream(r.get()), -1);
        EXPECT_EQ(ASIO_FlushStream(r.get()), -1);
        EXPECT_EQ(ASIO_CloseAudioStream(r.get()), -1);
        // A refused flush must not leave the request set, because no buffer pass serves this
        // record and would clear it.
        EXPECT_EQ(r.rwbl.flushRequest, 0);
        for (const auto& line : log.lines()) EXPECT_NE(line.find(": "), std::string::npos);
        EXPECT_TRUE(log.contains("ASIO_CloseAudioStream: Error...stream " + addr8(r.get()) +
                                 " was never attached (devId = " + std::to_string(bad.devId) +
                                 ", asioStream = " + std::to_string(bad.asioStream) + ")\n"))
            << log.transcript();
    }
    EXPECT_EQ(ASIO_StreamActive(in.get()), 1);
    EXPECT_EQ(e.ioInfo.inStreams[0], in.get());
    EXPECT_EQ(e.ioInfo.outStreams[0], out.get());
}

TEST_F(StreamControl, FlushIsHonouredOnlyWhileTheStreamRuns) {
    // 2000 samples are 1000 stereo frames. At two bytes a sample that is 4000 bytes, the figure
    // the ring reports below.
    ASSERT_EQ(writeOutput(out, std::vector<int16_t>(2 * 1000, 5)), 1000);
    LogCapture log;
    // With the stream stopped, flush succeeds but only raises the request; the 4000 bytes stay in
    // the ring until a buffer pass acts on it.
    EXPECT_EQ(ASIO_FlushStream(out.get()), 0);
    EXPECT_EQ(
        log.lines(),
        (std::vector<std::string>{"ASIO_FlushStream: M-Audio Fast Track Ultra (stream = " + addr8(out.get()) + ")\n"}));
    EXPECT_EQ(out.rwbl.flushRequest, 1);
    EXPECT_EQ(RingBuffer_GetReadAvailable(&out.rwbl.ring), 4000);
    ASSERT_EQ(ASIO_StartStream(out.get()), 0);
    // The clock is manual, so exactly one pass runs here. That pass both empties the ring and
    // clears the request.
    ASSERT_EQ(runBuffers(1), 1);
    EXPECT_EQ(out.rwbl.flushRequest, 0);
    EXPECT_EQ(RingBuffer_GetReadAvailable(&out.rwbl.ring), 0);
}

TEST_F(StreamControl, ClosingTheFirstRecordKeepsTheStreamClosingTheLastClosesIt) {
    ASSERT_EQ(ASIO_StartStream(in.get()), 0);
    LogCapture log;
    EXPECT_EQ(ASIO_CloseAudioStream(in.get()), 0);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>{
                  "ASIO_CloseAudioStream (KEMO): M-Audio Fast Track Ultra (stream = " + addr8(in.get()) + ")\n"}));
    EXPECT_EQ(e.ioInfo.inStreams[0], nullptr);
    // The output record still holds a slot, so the stream stays open and keeps running after the
    // first close.
    EXPECT_EQ(ASIO_StreamActive(out.get()), 1);
    ASSERT_EQ(runBuffers(1), 1);
    EXPECT_EQ(RingBuffer_GetReadAvailable(&in.rwbl.ring), 0);  // detached: served no more

    EXPECT_EQ(ASIO_CloseAudioStream(out.get()), 0);
    // With no record left in a slot, the close also shuts the stream and nulls its pointer. The
    // following calls rely on that null to get paBadStreamPtr.
    EXPECT_EQ(e.streamOpen, 0);
    EXPECT_EQ(e.paStream, nullptr);
    log.clear();
    // A detached record still carries its device index, so the entry is found. Start and activity
    // then fail on the null stream, while abort returns 0.
    EXPECT_EQ(ASIO_StartStream(in.get()), -1);
    EXPECT_EQ(log.lines().back(), "ASIO_StartStream: Error -9988 (paBadStreamPtr) calling Pa_StartStream()\n");
    EXPECT_EQ(ASIO_StreamActive(out.get()), -1);
    EXPECT_EQ(log.lines().back(), "ASIO_StreamActive: Error -9988 (paBadStreamPtr) calling Pa_IsStreamActive()\n");
    EXPECT_EQ(ASIO_AbortStream(out.get()), 0);

    log.clear();
    EXPECT_EQ(ASIO_CloseAudioStream(out.get()), -1);
    EXPECT_EQ(log.lines().back(), "ASIO_CloseAudioStream: Error...Device M-Audio Fast Track Ultra not open\n");
}

TEST_F(StreamControl, CloseWithoutAnOpenStreamStillDetachesTheRecord) {
    // An open call closes the stream for a new destination and then fails.
    HostRecord bad(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_SPDIF);
    Rwbl* h = nullptr;
    // The destination changes from ANALOG12 to ANALOG14, so the running configuration is closed
    // before the new one is tried. The failure therefore leaves no stream, with both old records
    // still in their slots.
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG14, bad.get(), &h), -1);
    ASSERT_EQ(e.streamOpen, 0);
    LogCapture log;
    // The -1 reports only that no stream was open. The slot is cleared all the same, and only the
    // one that holds this record: the output record stays attached.
    EXPECT_EQ(ASIO_CloseAudioStream(in.get()), -1);
    EXPECT_EQ(log.lines().back(), "ASIO_CloseAudioStream: Error...Device M-Audio Fast Track Ultra not open\n");
    // The host may free the record now: a stream opened later must not find it.
    EXPECT_EQ(e.ioInfo.inStreams[0], nullptr);
    EXPECT_EQ(e.ioInfo.outStreams[0], out.get());
}

// No pass would ever clear the request of a record no slot holds, and a
// host waiting for it would wait for ever.
TEST_F(StreamControl, FlushOfARecordNoSlotHoldsIsRefused) {
    // The output record keeps the stream open, so the refusal below can only come from the missing
    // slot, not from a closed stream.
    ASSERT_EQ(ASIO_CloseAudioStream(in.get()), 0);
    LogCapture log;
    EXPECT_EQ(ASIO_FlushStream(in.get()), -1);
    EXPECT_EQ(log.lines(), std::vector<std::string>{"ASIO_FlushStream: Error...stream " + addr8(in.get()) +
                                                    " is not attached to a device\n"});
    EXPECT_EQ(in.rwbl.flushRequest, 0);
}

// The back end closed every stream; an open on the entry must not report
// success on a stream that no longer exists.
TEST_F(StreamControl, OpenAfterTerminateFindsNoStream) {
    ASSERT_EQ(ASIO_Terminate(), 0);
    EXPECT_EQ(e.streamOpen, 0);
    // Pair 3-4 is used because the records on pair 1-2 were never closed. With the source and
    // destination unchanged, an entry still marked open would simply attach this record and return
    // 0.
    HostRecord again(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG34);
    Rwbl* h = nullptr;
    LogCapture log;
    EXPECT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, again.get(), &h), -1);
    EXPECT_EQ(log.lines().back(), "ASIO_OpenKemoAudioStream: Error -10000 (paNotInitialized) opening stream\n");
}

TEST_F(StreamControl, ClosingTwiceLeavesTheRecordThatTookTheSlot) {
    ASSERT_EQ(ASIO_CloseAudioStream(in.get()), 0);
    HostRecord successor(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12);
    Rwbl* h = nullptr;
    ASSERT_EQ(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, successor.get(), &h), 0);
    // The stale record still names slot 0, but the slot is cleared only if it holds that very
    // record. The call returns 0 because the device's stream is open, so the result alone does not
    // show whether anything was detached.
    EXPECT_EQ(ASIO_CloseAudioStream(in.get()), 0);
    EXPECT_EQ(e.ioInfo.inStreams[0], successor.get());
    ASSERT_EQ(ASIO_StartStream(h), 0);
    ASSERT_EQ(runBuffers(1), 1);
    // One pass delivers 256 * 8 = 2048 bytes to the successor, so its slot is not merely filled
    // but still served.
    EXPECT_EQ(RingBuffer_GetReadAvailable(&successor.rwbl.ring), 256 * 8);
}

// A generic open switches apiMode; the known-device records still find
// their model, because its routing slot holds them, and a record no slot
// holds is looked up in the table apiMode names.
TEST_F(StreamControl, RecordsAreLookedUpInTheTableThatHoldsThem) {
    // The setup counts devices from 1, so 4 means table index 3. With two output channels and no
    // source this becomes an output-only stream.
    GenericDeviceSetup setup = genericSetup(4, "Generic Four");
    setup.analogOutCount = 2;
    setup.analogOutChannels[0] = 1;
    setup.analogOutChannels[1] = 2;
    HostRecord generic(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12);
    Rwbl* h = nullptr;
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_NONE, KEMO_DEST_ANALOG12, generic.get(), &h), 0);
    ASSERT_EQ(apiMode, ApiMode::Asio);

    // in.devId is 3, which is also the generic device's index.
    LogCapture log;
    EXPECT_EQ(ASIO_StartStream(in.get()), 0);
    EXPECT_EQ(log.lines().at(1), "ASIO_StartStream: device = M-Audio Fast Track Ultra (KEMO)\n");
    // Two streams now exist under index 3, one in each table. The known model's runs and the
    // generic one was never started, so 1 and 0 show that each record reached its own entry.
    EXPECT_EQ(ASIO_StreamActive(out.get()), 1);
    EXPECT_EQ(ASIO_StreamActive(generic.get()), 0);
    log.clear();
    EXPECT_EQ(ASIO_CloseAudioStream(in.get()), 0);
    EXPECT_EQ(log.lines().at(0),
              "ASIO_CloseAudioStream (KEMO): M-Audio Fast Track Ultra (stream = " + addr8(in.get()) + ")\n");
    EXPECT_EQ(ASIO_CloseAudioStream(out.get()), 0);
    EXPECT_EQ(kemoDevInfo[KEMO_DEVICE_FTU].streamOpen, 0);
    EXPECT_EQ(asioDevInfo[3].streamOpen, 1);

    // Attached nowhere any more: the table apiMode names.
    log.clear();
    // The record still says index 3, which now leads to the generic entry. Its stream is open but
    // stopped, hence 0 and not the -1 of a closed stream.
    EXPECT_EQ(ASIO_StreamActive(in.get()), 0);
    EXPECT_EQ(log.lines().at(1), "ASIO_StreamActive: device = Generic Four (ASIO))\n");
}

}  // namespace
}  // namespace kemo::test
