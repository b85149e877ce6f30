// Starting and stopping the back end on the virtual drivers: counted starts,
// the driver chosen afresh at each first start, device and channel queries,
// and the faults of the start, count and stop calls.
#include <string>

#include <gtest/gtest.h>

#include "backend/backend.h"
#include "support/test_env.h"
#include "support/virtual_env.h"

namespace kemo::backend {
namespace {

// The first device has 3 inputs and 2 outputs, so channel index 2 is valid as an input and one
// past the end as an output. The second has no channels, so even channel 0 is out of range there.
// Neither entry gives a sample rate; the 48000 expected further down is what a device gets without
// one.
const char* kTwoDevices = R"({"devices": [
    { "name": "M-Audio USB 2.0 ASIO", "inputs": ["Mic/Inst 1", "Mic/Inst 2", "Line 3"],
      "outputs": ["Output 1", "Output 2"], "defaultLowInputLatency": 0.0125 },
    { "name": "Empty", "inputs": [], "outputs": [] }
  ]})";

// Before any start (and after the last terminate) every call answers as
// PortAudio does before Pa_Initialize.
void expectNotStarted() {
    // The name and the null stream are sentinels: a refused call must leave its out parameters as
    // they were, which the checks after the calls confirm.
    const char* name = "untouched";
    PaStream* stream = nullptr;
    // Device 0 with two output channels fits the first device of kTwoDevices, so a refusal comes
    // from the stopped state and not from the parameters.
    PaStreamParameters out{0, 2, paInt16, 0.005, nullptr};
    EXPECT_EQ(deviceCount(), paNotInitialized);
    EXPECT_EQ(deviceInfo(0), nullptr);
    EXPECT_EQ(inputChannelName(0, 0, &name), paNotInitialized);
    EXPECT_EQ(outputChannelName(0, 0, &name), paNotInitialized);
    EXPECT_STREQ(name, "untouched");
    EXPECT_EQ(openStream(&stream, nullptr, &out, 48000, 256, paClipOff, nullptr, nullptr), paNotInitialized);
    EXPECT_EQ(stream, nullptr);
    // The stopped state is reported ahead of the null stream, so these calls give paNotInitialized
    // and not an error about the pointer.
    EXPECT_EQ(startStream(nullptr), paNotInitialized);
    EXPECT_EQ(abortStream(nullptr), paNotInitialized);
    EXPECT_EQ(closeStream(nullptr), paNotInitialized);
    EXPECT_EQ(isStreamActive(nullptr), paNotInitialized);
    EXPECT_EQ(isStreamStopped(nullptr), paNotInitialized);
    // A refused terminate must not push the count of starts below zero: the first test starts once
    // right after this and needs that start to work.
    EXPECT_EQ(terminate(), paNotInitialized);
}

TEST(BackendState, AnswersNotInitializedBeforeAndAfterStarts) {
    // The drivers are set up before initialize(), because the first start is what reads the device
    // list.
    test::VirtualDrivers drivers(kTwoDevices);
    expectNotStarted();
    ASSERT_EQ(initialize(), paNoError);
    ASSERT_EQ(terminate(), paNoError);
    expectNotStarted();
}

TEST(BackendState, StartsAreCountedAndEachNeedsATerminate) {
    test::VirtualDrivers drivers(kTwoDevices);
    ASSERT_EQ(initialize(), paNoError);
    ASSERT_EQ(initialize(), paNoError);
    // The count goes 2, 1, 0 over the two terminates; only at 0 do queries stop answering, and a
    // third terminate has no start to undo.
    EXPECT_EQ(terminate(), paNoError);
    EXPECT_EQ(deviceCount(), 2) << "still started after the first of two terminates";
    EXPECT_EQ(terminate(), paNoError);
    EXPECT_EQ(deviceCount(), paNotInitialized);
    EXPECT_EQ(terminate(), paNotInitialized);
}

TEST(BackendState, DescribesDevicesAndChannels) {
    test::VirtualDrivers drivers(kTwoDevices);
    ASSERT_EQ(initialize(), paNoError);
    ASSERT_EQ(deviceCount(), 2);

    const PaDeviceInfo* info = deviceInfo(0);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info->name, "M-Audio USB 2.0 ASIO");
    EXPECT_EQ(info->maxInputChannels, 3);
    EXPECT_EQ(info->maxOutputChannels, 2);
    EXPECT_DOUBLE_EQ(info->defaultLowInputLatency, 0.0125);
    EXPECT_DOUBLE_EQ(info->defaultSampleRate, 48000.0);
    ASSERT_NE(deviceInfo(1), nullptr);
    EXPECT_EQ(deviceInfo(1)->maxInputChannels, 0);
    // Valid indexes run from 0 to deviceCount() - 1, so 2 and -1 are the nearest misses on either
    // side; both give null.
    EXPECT_EQ(deviceInfo(2), nullptr);
    EXPECT_EQ(deviceInfo(-1), nullptr);

    const char* name = nullptr;
    EXPECT_EQ(inputChannelName(0, 2, &name), paNoError);
    EXPECT_STREQ(name, "Line 3");
    EXPECT_EQ(outputChannelName(0, 1, &name), paNoError);
    EXPECT_STREQ(name, "Output 2");

    struct Refusal {
        PaDeviceIndex device;
        int channel;
        bool input;
        PaError expected;
    };
    // Each row misses by the smallest step: input 3 of 3, output 2 of 2, channel 0 of none. In the
    // last two rows the device itself does not exist, and that is reported rather than the
    // channel.
    const Refusal refusals[] = {
        {0, 3, true, paInvalidChannelCount}, {0, -1, true, paInvalidChannelCount}, {0, 2, false, paInvalidChannelCount},
        {1, 0, true, paInvalidChannelCount}, {2, 0, true, paInvalidDevice},        {-1, 0, false, paInvalidDevice},
    };
    for (const auto& r : refusals) {
        // Set anew for each row, so a write by one refused call cannot pass unseen into the next.
        const char* untouched = "untouched";
        PaError e = r.input ? inputChannelName(r.device, r.channel, &untouched)
                            : outputChannelName(r.device, r.channel, &untouched);
        EXPECT_EQ(e, r.expected) << "device " << r.device << " channel " << r.channel << (r.input ? " in" : " out");
        EXPECT_STREQ(untouched, "untouched");
    }
    // Device and channel are both valid here, leaving the null pointer as the only cause of the
    // error.
    EXPECT_EQ(inputChannelName(0, 0, nullptr), paBadBufferPtr);
    EXPECT_EQ(terminate(), paNoError);
}

TEST(BackendState, ChoosesTheDriverAfreshAtEveryFirstStart) {
    test::VirtualDrivers first(R"({"devices": [{"name": "First", "inputs": [], "outputs": []}]})");
    ASSERT_EQ(initialize(), paNoError);
    {
        // Changing the variable while started changes nothing...
        test::VirtualDrivers second(R"({"devices": [{"name": "Second", "inputs": [], "outputs": []},
                                                     {"name": "Third", "inputs": [], "outputs": []}]})");
        // This raises the count from 1 to 2 without choosing a driver, so device 0 is still
        // "First".
        ASSERT_EQ(initialize(), paNoError);
        EXPECT_STREQ(deviceInfo(0)->name, "First");
        EXPECT_EQ(terminate(), paNoError);
        // The count must reach 0 here; otherwise the next initialize() would be one more counted
        // start and keep the old list.
        EXPECT_EQ(terminate(), paNoError);
        // ...but the next first start reads it again.
        ASSERT_EQ(initialize(), paNoError);
        // The lists differ in length as well as in names, so a count of 2 already tells the second
        // from the first.
        EXPECT_EQ(deviceCount(), 2);
        EXPECT_STREQ(deviceInfo(0)->name, "Second");
        EXPECT_EQ(terminate(), paNoError);
    }
}

TEST(BackendState, EmptyDeviceListIsFine) {
    test::VirtualDrivers drivers(R"({"devices": []})");
    ASSERT_EQ(initialize(), paNoError);
    // Zero devices is a valid answer from a started back end, distinct from the error code a
    // stopped one returns.
    EXPECT_EQ(deviceCount(), 0);
    EXPECT_EQ(deviceInfo(0), nullptr);
    EXPECT_EQ(terminate(), paNoError);
}

TEST(BackendState, ManyDevicesAreListed) {
    std::string json = R"({"devices": [)";
    // The comma goes before every entry but the first, as JSON allows none after the last; i = 1
    // adds ,{"name": "Device 1", "inputs": ["a"], "outputs": []}.
    for (int i = 0; i < 40; ++i)
        json += std::string(i ? "," : "") + R"({"name": "Device )" + std::to_string(i) +
                R"(", "inputs": ["a"], "outputs": []})";
    json += "]}";
    test::VirtualDrivers drivers(json);
    ASSERT_EQ(initialize(), paNoError);
    EXPECT_EQ(deviceCount(), 40);
    // Index 39 is the last of 40, so its name shows that the list is neither cut short nor
    // reordered.
    ASSERT_NE(deviceInfo(39), nullptr);
    EXPECT_STREQ(deviceInfo(39)->name, "Device 39");
    EXPECT_EQ(terminate(), paNoError);
}

TEST(BackendFaults, FailingStartLeavesTheBackEndStopped) {
    test::VirtualDrivers drivers(R"({"devices": [], "faults": {"initialize": -9996}})");
    // The driver's own code reaches the caller unchanged. The failed start is not counted, so
    // there is nothing to terminate afterwards.
    EXPECT_EQ(initialize(), -9996);
    EXPECT_EQ(deviceCount(), paNotInitialized);
    EXPECT_EQ(terminate(), paNotInitialized);
    // With the count still at 0 this is a first start again, so it reaches the driver and meets
    // the same fault.
    EXPECT_EQ(initialize(), -9996) << "fails every time";
}

TEST(BackendFaults, FailingDeviceCount) {
    test::VirtualDrivers drivers(R"({"devices": [{"name": "A", "inputs": ["1"], "outputs": []}],
                                     "faults": {"deviceCount": -9999}})");
    ASSERT_EQ(initialize(), paNoError);
    // The error is passed on as the count, and asking again gives the same one. It differs from
    // paNotInitialized, since the back end stays started and terminates normally.
    EXPECT_EQ(deviceCount(), -9999);
    EXPECT_EQ(deviceCount(), -9999);
    EXPECT_NE(deviceInfo(0), nullptr) << "only the count fails";
    EXPECT_EQ(terminate(), paNoError);
}

TEST(BackendFaults, FailingTerminateStillStops) {
    test::VirtualDrivers drivers(R"({"devices": [], "faults": {"terminate": -9999}})");
    ASSERT_EQ(initialize(), paNoError);
    ASSERT_EQ(initialize(), paNoError);
    // The fault is reported even though another start remains, and the count still drops from 2 to
    // 1. The second terminate fails the same way and brings it to 0, so the third is refused as
    // not initialised.
    EXPECT_EQ(terminate(), -9999);
    EXPECT_EQ(deviceCount(), 0) << "one start is left";
    EXPECT_EQ(terminate(), -9999);
    EXPECT_EQ(deviceCount(), paNotInitialized);
    EXPECT_EQ(terminate(), paNotInitialized);
}

}  // namespace
}  // namespace kemo::backend
