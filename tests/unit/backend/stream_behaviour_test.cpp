// The back end's behaviours that every driver shares: state error codes,
// refusal of bad devices, channel counts and selectors, counted starts with
// the last terminate closing streams, and no callback once abort or close
// has returned. Run against each driver by the program that links it.
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "backend/backend.h"
#include "backend_target.h"

namespace kemo::backend {
namespace {

using namespace std::chrono_literals;

// Shared between a test and the driver's thread: the driver calls callback with a Counter as user
// data while the test polls the fields, so those that change during a run are atomic. The two
// channel counts are plain ints and must be set before the stream starts, because callback reads
// them to judge the buffers it is given.
struct Counter {
    std::atomic<int> calls{0};
    std::atomic<int> inside{0};
    std::atomic<bool> badBuffers{false};
    std::atomic<int> busyMicroseconds{200};  // time each callback takes
    int inChannels = 0;
    int outChannels = 0;

    static int callback(const void* in, void* out, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags, void* user) {
        auto& c = *static_cast<Counter*>(user);
        // Stays 1 until the last line of the pass, and calls goes up before it drops back to 0. A
        // test that reads 0 here after an abort therefore also sees the finished pass in calls.
        c.inside.store(1);
        // A side must have a buffer exactly when it has channels. With outChannels 0 a non-null
        // out is as wrong as a null one with outChannels 2. The flag is never cleared again.
        if ((c.inChannels > 0) != (in != nullptr) || (c.outChannels > 0) != (out != nullptr) || frames == 0)
            c.badBuffers.store(true);
        // fill_n counts samples, not frames: 256 frames of 2 channels are 512 values.
        if (out != nullptr)
            std::fill_n(static_cast<std::int16_t*>(out), frames * static_cast<unsigned long>(c.outChannels), 0);
        std::this_thread::sleep_for(std::chrono::microseconds(c.busyMicroseconds.load()));
        c.calls.fetch_add(1);
        c.inside.store(0);
        return paContinue;
    }
};

// Polls about every 50 microseconds for up to 5 seconds. The condition is tested before the
// deadline, so one that already holds returns true at once; false means the time ran out.
bool waitFor(const std::function<bool()>& condition) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50us);
    }
    return true;
}

class Behaviour : public ::testing::Test {
  protected:
    void SetUp() override {
        // A negative index means the target could not start. The fatal assertion then skips the
        // test body, but TearDown still runs.
        device = test::backendTarget().start();
        ASSERT_GE(device, 0) << test::backendTarget().name();
    }
    void TearDown() override {
        // Tests end with differing numbers of starts outstanding, so terminate is called until it
        // reports an error. This comes before finish, which in the virtual target only drops the
        // drivers.
        while (terminate() == paNoError) {
        }
        test::backendTarget().finish();
    }

    // Inputs 3,4 and outputs 6,7 of the device.
    PaError open(PaStream** s) {
        // These must agree with the channel counts passed below, or callback reports good buffers
        // as bad.
        counter.inChannels = 2;
        counter.outChannels = 2;
        PaStreamParameters in{device, 2, paInt32, deviceInfo(device)->defaultLowInputLatency, &inInfo};
        PaStreamParameters out{device, 2, paInt16, deviceInfo(device)->defaultLowInputLatency, &outInfo};
        return openStream(s, &in, &out, 48000, 256, paClipOff, &Counter::callback, &counter);
    }
    // Call it directly after the abort, close or terminate that should have ended the callbacks.
    // One buffer of 256 frames at 48000 Hz lasts about 5.3 ms, so the 50 ms pause spans some nine
    // buffers and a stream that still ran would show in calls.
    void expectCallbacksHaveStopped() {
        EXPECT_EQ(counter.inside.load(), 0) << "a callback was still running";
        const int calls = counter.calls.load();
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(counter.calls.load(), calls) << "callback called again";
    }

    PaDeviceIndex device = paNoDevice;
    Counter counter;
    // Selectors count device channels from 0. The stream information below holds pointers to these
    // arrays, so they have to live as long as the fixture.
    int inSelectors[2] = {3, 4};
    int outSelectors[2] = {6, 7};
    AsioStreamInfo inInfo{sizeof(AsioStreamInfo), paASIO, kAsioStreamInfoVersion, kAsioUseChannelSelectors,
                          inSelectors};
    AsioStreamInfo outInfo{sizeof(AsioStreamInfo), paASIO, kAsioStreamInfoVersion, kAsioUseChannelSelectors,
                           outSelectors};
};

enum class Op { Start, Abort, Close, IsActive, IsStopped };

// Gives the calls one shape so that tables and loops can run them. The two queries answer 1 or 0
// through the same PaError, next to the error codes.
PaError apply(Op op, PaStream* s) {
    switch (op) {
    case Op::Start: return startStream(s);
    case Op::Abort: return abortStream(s);
    case Op::Close: return closeStream(s);
    case Op::IsActive: return isStreamActive(s);
    case Op::IsStopped: return isStreamStopped(s);
    }
    return paInternalError;
}

const char* opName(Op op) {
    // Indexed by the enum's value, so the order must follow Op.
    const char* names[] = {"start", "abort", "close", "isActive", "isStopped"};
    return names[static_cast<int>(op)];
}

TEST_F(Behaviour, StateErrorCodes) {
    PaStream* s = nullptr;
    ASSERT_EQ(open(&s), paNoError);
    ASSERT_NE(s, nullptr);
    struct Step {
        Op op;
        PaError expected;
    };
    // Walks one stream through open, start, abort and start again. Expected values are 0 or 1 for
    // the queries, 0 for a call that succeeds, and a code for one that the current state forbids:
    // an abort is refused both before the first start and after an earlier abort.
    const Step steps[] = {
        {Op::IsActive, 0},
        {Op::IsStopped, 1},
        {Op::Abort, paStreamIsStopped},
        {Op::Start, 0},
        {Op::IsActive, 1},
        {Op::IsStopped, 0},
        {Op::Start, paStreamIsNotStopped},
        {Op::Abort, 0},
        {Op::IsActive, 0},
        {Op::IsStopped, 1},
        {Op::Abort, paStreamIsStopped},
        {Op::Start, 0},  // started again after an abort
        {Op::IsActive, 1},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(apply(steps[i].op, s), steps[i].expected) << "step " << i << ": " << opName(steps[i].op);
        // The start at step 6 is meant to be refused, so it is not followed by a wait.
        if (steps[i].op == Op::Start && steps[i].expected == 0) {
            EXPECT_TRUE(waitFor([&] { return counter.calls.load() > 0; })) << "no callback after start";
        }
    }
    // Closing a running stream aborts it first.
    EXPECT_EQ(closeStream(s), paNoError);
    expectCallbacksHaveStopped();
    EXPECT_FALSE(counter.badBuffers.load());
    for (Op op : {Op::Start, Op::Abort, Op::Close, Op::IsActive, Op::IsStopped})
        EXPECT_EQ(apply(op, s), paBadStreamPtr) << "closed handle, " << opName(op);
}

TEST_F(Behaviour, NullHandles) {
    for (Op op : {Op::Start, Op::Abort, Op::Close, Op::IsActive, Op::IsStopped})
        EXPECT_EQ(apply(op, nullptr), paBadStreamPtr) << opName(op);
    // The request itself is good, so the null place for the handle is the sole reason to refuse.
    EXPECT_EQ(open(nullptr), paBadStreamPtr);
    // A blocking stream (no callback) would bypass the callback gate.
    PaStream* s = nullptr;
    PaStreamParameters out{device, 2, paInt16, 0.005, &outInfo};
    EXPECT_EQ(openStream(&s, nullptr, &out, 48000, 256, paClipOff, nullptr, nullptr), paNullCallback);
    EXPECT_EQ(s, nullptr);
}

TEST_F(Behaviour, OpenRefusals) {
    const int count = deviceCount();
    ASSERT_GT(count, device);
    const int inChannels = deviceInfo(device)->maxInputChannels;
    const int outChannels = deviceInfo(device)->maxOutputChannels;
    // Selectors 6 and 7 need at least eight channels; with fewer, the unspoiled request would be
    // refused too.
    ASSERT_GE(inChannels, 8);
    ASSERT_GE(outChannels, 8);

    // A good request (inputs 3,4 and outputs 6,7) that each case spoils in one way.
    struct Request {
        std::vector<int> inSel{3, 4}, outSel{6, 7};
        // The selector pointer stays null here and is filled in only after the case has spoiled
        // the request.
        AsioStreamInfo inInfo{sizeof(AsioStreamInfo), paASIO, kAsioStreamInfoVersion, kAsioUseChannelSelectors,
                              nullptr};
        AsioStreamInfo outInfo = inInfo;
        PaStreamParameters in{}, out{};
        bool hasIn = true, hasOut = true, noInputSelectors = false;
    };
    struct Case {
        const char* what;
        std::function<void(Request&)> spoil;
        PaError expected;
    };
    const Case cases[] = {
        {"input selector below 0", [](Request& r) { r.inSel[0] = -1; }, paInvalidChannelCount},
        {"input selector at the channel count", [&](Request& r) { r.inSel[1] = inChannels; }, paInvalidChannelCount},
        {"output selector at the channel count", [&](Request& r) { r.outSel[0] = outChannels; }, paInvalidChannelCount},
        {"no AES/EBU channel: selectors -1, 0",
         [](Request& r) {
             r.inSel = {-1, 0};
         },
         paInvalidChannelCount},
        {"input channel count 0", [](Request& r) { r.in.channelCount = 0; }, paInvalidChannelCount},
        {"output channel count 0", [](Request& r) { r.out.channelCount = 0; }, paInvalidChannelCount},
        {"more inputs than the device has",
         [&](Request& r) {
             // The list grows with the count and names channel 0 throughout. On a device with 8
             // inputs that gives 9 valid selectors, which leaves the count as the one fault.
             r.inSel.assign(static_cast<std::size_t>(inChannels) + 1, 0);
             r.in.channelCount = inChannels + 1;
         },
         paInvalidChannelCount},
        {"more outputs than the device has",
         [&](Request& r) {
             r.outSel.assign(static_cast<std::size_t>(outChannels) + 1, 0);
             r.out.channelCount = outChannels + 1;
         },
         paInvalidChannelCount},
        {"input device -1", [](Request& r) { r.in.device = -1; }, paInvalidDevice},
        {"output device past the list", [&](Request& r) { r.out.device = count; }, paInvalidDevice},
        {"no side at all", [](Request& r) { r.hasIn = r.hasOut = false; }, paInvalidDevice},
        {"stream information of another size", [](Request& r) { r.inInfo.size += 4; },
         paIncompatibleHostApiSpecificStreamInfo},
        {"stream information of another host API", [](Request& r) { r.outInfo.hostApiType = paMME; },
         paIncompatibleHostApiSpecificStreamInfo},
        {"stream information of another version", [](Request& r) { r.outInfo.version = 2; },
         paIncompatibleHostApiSpecificStreamInfo},
        {"selectors asked for but missing", [](Request& r) { r.noInputSelectors = true; },
         paIncompatibleHostApiSpecificStreamInfo},
    };
    for (const auto& c : cases) {
        Request r;
        // The parameters point into r itself, so they are set once r is in its final place, and
        // before spoil so that a case can overwrite single fields.
        r.in = {device, 2, paInt32, 0.005, &r.inInfo};
        r.out = {device, 2, paInt16, 0.005, &r.outInfo};
        c.spoil(r);
        // Has to follow spoil: assigning a longer list can move the vector's storage, and a
        // pointer taken earlier would dangle.
        r.inInfo.channelSelectors = r.noInputSelectors ? nullptr : r.inSel.data();
        r.outInfo.channelSelectors = r.outSel.data();
        PaStream* s = nullptr;
        EXPECT_EQ(openStream(&s, r.hasIn ? &r.in : nullptr, r.hasOut ? &r.out : nullptr, 48000, 256, paClipOff,
                             &Counter::callback, &counter),
                  c.expected)
            << c.what;
        EXPECT_EQ(s, nullptr) << c.what << ": handle written on refusal";
    }
    // Refusals leave nothing behind: the good request still opens.
    PaStream* s = nullptr;
    ASSERT_EQ(open(&s), paNoError);
    EXPECT_EQ(closeStream(s), paNoError);
}

TEST_F(Behaviour, LastTerminateClosesOpenStreams) {
    ASSERT_EQ(initialize(), paNoError);  // a second start
    PaStream* running = nullptr;
    PaStream* stopped = nullptr;
    ASSERT_EQ(open(&running), paNoError);
    ASSERT_EQ(open(&stopped), paNoError);
    ASSERT_EQ(startStream(running), paNoError);
    ASSERT_TRUE(waitFor([&] { return counter.calls.load() > 0; }));

    // Undoes one of two starts, the target's and the one above, so the streams must survive it.
    ASSERT_EQ(terminate(), paNoError);
    EXPECT_EQ(isStreamActive(running), 1) << "one start is left: the stream still runs";
    const int before = counter.calls.load();
    EXPECT_TRUE(waitFor([&] { return counter.calls.load() > before; }));

    ASSERT_EQ(terminate(), paNoError);
    expectCallbacksHaveStopped();
    // With no start left the answer is paNotInitialized, whatever the handle; paBadStreamPtr comes
    // only once the back end is started again, as checked below.
    EXPECT_EQ(isStreamActive(running), paNotInitialized);

    // After a new start the old handles name no stream.
    ASSERT_EQ(initialize(), paNoError);
    EXPECT_EQ(isStreamActive(running), paBadStreamPtr);
    EXPECT_EQ(closeStream(stopped), paBadStreamPtr);
}

// Aborting or closing while a callback runs waits for it to finish.
TEST_F(Behaviour, NoCallbackAfterAbortReturns) {
    // At 2 ms out of a buffer period of about 5.3 ms, a callback is running for over a third of
    // the time, which gives the abort a wide window to land in.
    counter.busyMicroseconds = 2000;
    PaStream* s = nullptr;
    ASSERT_EQ(open(&s), paNoError);
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(startStream(s), paNoError);
        const int before = counter.calls.load();
        ASSERT_TRUE(waitFor([&] { return counter.calls.load() >= before + 2; }));
        // Waiting for inside to be 1 puts the abort in the middle of a pass. If abortStream
        // returned without waiting, the check below would find inside still 1 or calls rising.
        ASSERT_TRUE(waitFor([&] { return counter.inside.load() == 1; }));
        ASSERT_EQ(abortStream(s), paNoError);
        expectCallbacksHaveStopped();
    }
    EXPECT_EQ(closeStream(s), paNoError);
}

// The same timing as for the abort, but a single round, since the handle is used up by the close.
TEST_F(Behaviour, NoCallbackAfterCloseReturns) {
    counter.busyMicroseconds = 2000;
    PaStream* s = nullptr;
    ASSERT_EQ(open(&s), paNoError);
    ASSERT_EQ(startStream(s), paNoError);
    ASSERT_TRUE(waitFor([&] { return counter.calls.load() >= 2; }));
    ASSERT_TRUE(waitFor([&] { return counter.inside.load() == 1; }));
    ASSERT_EQ(closeStream(s), paNoError);
    expectCallbacksHaveStopped();
}

TEST_F(Behaviour, OneSideOnly) {
    PaStreamParameters in{device, 2, paInt32, 0.005, &inInfo};
    PaStreamParameters out{device, 2, paInt16, 0.005, &outInfo};
    for (bool inputSide : {true, false}) {
        // A count of 0 makes callback demand a null buffer for the side that is not opened.
        counter.inChannels = inputSide ? 2 : 0;
        counter.outChannels = inputSide ? 0 : 2;
        PaStream* s = nullptr;
        ASSERT_EQ(openStream(&s, inputSide ? &in : nullptr, inputSide ? nullptr : &out, 48000, 256, paClipOff,
                             &Counter::callback, &counter),
                  paNoError);
        // The counter runs on from the input pass to the output pass, so progress is measured from
        // here and not from 0.
        const int before = counter.calls.load();
        ASSERT_EQ(startStream(s), paNoError);
        EXPECT_TRUE(waitFor([&] { return counter.calls.load() >= before + 2; }));
        EXPECT_EQ(closeStream(s), paNoError);
        EXPECT_FALSE(counter.badBuffers.load()) << (inputSide ? "input only" : "output only");
    }
}

}  // namespace
}  // namespace kemo::backend
