// The virtual ASIO driver's contract, as a host that loads it sees it:
// DllRegisterServer / DllUnregisterServer and the registry keys they
// leave, and an instance made through COM answering the ASIO calls.
#include <atomic>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "asio_host.h"
// The SDK's headers too (they have no include guards).
#include "driver_access.h"

namespace {

using asio_test::asioKey;
using asio_test::clsidText;
using asio_test::DriverDll;
using asio_test::registryString;
using asio_test::tempFile;
using asio_test::useDescription;

// Both names exceed the 31 characters that fit an ASIO name field with its terminator, so the
// tests can see where each one is cut.
const std::string kLongName = "A driver name of forty characters, long.";  // 40
const std::string kLongChannel = "Input channel named with more than 31";  // 37

// These tests rewrite the machine's real driver registration, which other tests depend on, so they
// must not run at the same time as anything else that uses it.
class Registration : public ::testing::Test {
  protected:
    void SetUp() override {
        preset = asio_test::presetPath();
        ASSERT_TRUE(dll.loaded()) << dll.path();
    }
    // Leaves the registry as on_preset.sh made it.
    void TearDown() override {
        // The variable has to point at the preset again before registering, because
        // DllRegisterServer takes its devices from the file it names. GoogleTest runs TearDown
        // after a failed assertion too, so the preset comes back either way.
        useDescription(preset);
        EXPECT_EQ(dll.call("DllRegisterServer"), S_OK);
    }
    DriverDll dll;
    std::string preset;
};

TEST_F(Registration, MissingOrMalformedDescriptionFailsAndChangesNothing) {
    // The preset's first device serves as the witness: after each refused registration its name
    // and server path must still be there. If nothing were registered beforehand, "unchanged"
    // would prove nothing.
    const std::string before = registryString(HKEY_LOCAL_MACHINE, asioKey(0), "Description");
    ASSERT_NE(before, "(none)") << "on_preset.sh registered nothing";
    // The four cases fail at different stages: no file to open, valid JSON with a number for a
    // name, text that is no JSON, and no path at all.
    struct Case {
        const char* what;
        std::string path;
    } cases[] = {
        {"missing file", "Z:\\no\\such\\description.json"},
        {"malformed file", tempFile("kemo-asio-malformed.json", "{\"devices\": [{\"name\": 7}]}")},
        {"not JSON", tempFile("kemo-asio-garbage.json", "devices: none")},
        {"variable unset", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.path.empty())
            SetEnvironmentVariableA("KEMOASIO_ASIO_DRIVERS", nullptr);
        else
            useDescription(c.path);
        EXPECT_EQ(dll.call("DllRegisterServer"), E_FAIL);
        EXPECT_EQ(registryString(HKEY_LOCAL_MACHINE, asioKey(0), "Description"), before);
        // The null value name reads the key's default value, where COM looks up the server DLL.
        EXPECT_EQ(registryString(HKEY_CLASSES_ROOT, "CLSID\\" + clsidText(0) + "\\InprocServer32", nullptr),
                  dll.path());
    }
}

TEST_F(Registration, EachDeviceInFileOrderAndOnlyTheLastFilesDevices) {
    useDescription(tempFile("kemo-asio-three.json",
                            "{\"devices\": [{\"name\": \"First\", \"inputs\": [], \"outputs\": [\"o\"]},"
                            " {\"name\": \"Second\", \"inputs\": [\"i\"], \"outputs\": []},"
                            " {\"name\": \"" +
                                kLongName + "\", \"inputs\": [], \"outputs\": []}]}"));
    ASSERT_EQ(dll.call("DllRegisterServer"), S_OK);
    const char* names[] = {"First", "Second", kLongName.c_str()};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(registryString(HKEY_LOCAL_MACHINE, asioKey(k), "CLSID"), clsidText(k));
        // The registry holds the full 40-character name; the cut to 31 shows up only when an
        // instance is asked for its name.
        EXPECT_EQ(registryString(HKEY_LOCAL_MACHINE, asioKey(k), "Description"), names[k]);
        const std::string server = "CLSID\\" + clsidText(k) + "\\InprocServer32";
        EXPECT_EQ(registryString(HKEY_CLASSES_ROOT, server, nullptr), dll.path());
        // With "Apartment", COM creates the object directly on a caller's single-threaded
        // apartment, which is what CoInitialize sets up in the Instance tests.
        EXPECT_EQ(registryString(HKEY_CLASSES_ROOT, server, "ThreadingModel"), "Apartment");
    }
    // The file has devices 0 to 2, so key 3 must be absent, even if an earlier registration had
    // left one.
    EXPECT_EQ(registryString(HKEY_LOCAL_MACHINE, asioKey(3), "CLSID"), "(none)");

    // Going from three devices to one shows that registering also removes: keys 1 and 2 must
    // vanish from both the ASIO list and the COM classes, or hosts would be offered devices the
    // file no longer has.
    useDescription(
        tempFile("kemo-asio-one.json", "{\"devices\": [{\"name\": \"Only\", \"inputs\": [], \"outputs\": []}]}"));
    ASSERT_EQ(dll.call("DllRegisterServer"), S_OK);
    EXPECT_EQ(registryString(HKEY_LOCAL_MACHINE, asioKey(0), "Description"), "Only");
    for (int k = 1; k < 3; ++k) {
        EXPECT_EQ(registryString(HKEY_LOCAL_MACHINE, asioKey(k), "CLSID"), "(none)") << k;
        EXPECT_EQ(registryString(HKEY_CLASSES_ROOT, "CLSID\\" + clsidText(k) + "\\InprocServer32", nullptr), "(none)")
            << k;
    }

    // Unregistering must remove device 0 as well; TearDown then registers the preset afresh.
    ASSERT_EQ(dll.call("DllUnregisterServer"), S_OK);
    EXPECT_EQ(registryString(HKEY_LOCAL_MACHINE, asioKey(0), "CLSID"), "(none)");
    EXPECT_EQ(registryString(HKEY_CLASSES_ROOT, "CLSID\\" + clsidText(0) + "\\InprocServer32", nullptr), "(none)");
}

// ---- an instance, made as ASIO hosts make one: the class id as interface id

class Instance : public ::testing::Test {
  protected:
    void SetUp() override {
        preset = asio_test::presetPath();
        ASSERT_TRUE(dll.loaded());
        // One device with two inputs and one output. The unequal counts show up a swap of inputs
        // and outputs, and the second input has the name that is too long.
        description = tempFile("kemo-asio-instance.json", "{\"devices\": [{\"name\": \"" + kLongName +
                                                              "\", \"inputs\": [\"In 1\", \"" + kLongChannel +
                                                              "\"], \"outputs\": [\"Out 1\"]}]}");
        useDescription(description);
        ASSERT_EQ(dll.call("DllRegisterServer"), S_OK);
        // SUCCEEDED also accepts S_FALSE, which CoInitialize returns when COM is already
        // initialized on this thread; that call needs its CoUninitialize as well.
        ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    }
    void TearDown() override {
        // A test must have released its instances by now, because CoUninitialize may unload the
        // DLL their code lives in.
        CoUninitialize();
        useDescription(preset);
        EXPECT_EQ(dll.call("DllRegisterServer"), S_OK);
    }
    IASIO* create(int k) { return asio_test::createDriver(k); }
    DriverDll dll;
    std::string preset;
    std::string description;
};

TEST_F(Instance, AnswersWithTheDevicesNamesAndTheFixedFormat) {
    IASIO* asio = create(0);
    ASSERT_NE(asio, nullptr);
    ASSERT_EQ(asio->init(nullptr), ASIOTrue);
    char name[64] = {};
    asio->getDriverName(name);
    // 31 characters and the terminator make 32 bytes, so the expected name is "A driver name of
    // forty characte".
    EXPECT_EQ(std::string(name), kLongName.substr(0, 31));
    long inputs = 0, outputs = 0;
    EXPECT_EQ(asio->getChannels(&inputs, &outputs), ASE_OK);
    EXPECT_EQ(inputs, 2);
    EXPECT_EQ(outputs, 1);

    // Channels are numbered from 0 separately for each direction. With two inputs and one output,
    // input 2 and output 1 are the first numbers out of range, and -1 is the one below it.
    struct Channel {
        ASIOBool input;
        long channel;
        ASIOError result;
        std::string name;
    } channels[] = {
        {ASIOTrue, 0, ASE_OK, "In 1"},
        {ASIOTrue, 1, ASE_OK, kLongChannel.substr(0, 31)},
        {ASIOFalse, 0, ASE_OK, "Out 1"},
        {ASIOTrue, 2, ASE_InvalidParameter, ""},
        {ASIOFalse, 1, ASE_InvalidParameter, ""},
        {ASIOTrue, -1, ASE_InvalidParameter, ""},
    };
    for (const Channel& c : channels) {
        ASIOChannelInfo info{};
        info.channel = c.channel;
        info.isInput = c.input;
        EXPECT_EQ(asio->getChannelInfo(&info), c.result) << c.channel;
        // After a refusal the rest of info has no defined content, so only the error code is
        // compared.
        if (c.result != ASE_OK) continue;
        EXPECT_EQ(std::string(info.name), c.name);
        EXPECT_EQ(info.type, ASIOSTInt32LSB);
    }

    // Granularity starts at -5 so that the expected 0 can only come from the driver; the other
    // three start at 0 and must become 256.
    long minimum = 0, maximum = 0, preferred = 0, granularity = -5;
    EXPECT_EQ(asio->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
    EXPECT_EQ(minimum, 256);
    EXPECT_EQ(maximum, 256);
    EXPECT_EQ(preferred, 256);
    EXPECT_EQ(granularity, 0);
    long in = 0, out = 0;
    EXPECT_EQ(asio->getLatencies(&in, &out), ASE_OK);
    EXPECT_EQ(in, 256);
    EXPECT_EQ(out, 256);

    const struct {
        double rate;
        ASIOError result;
    } rates[] = {{48000.0, ASE_OK}, {44100.0, ASE_NoClock}, {96000.0, ASE_NoClock}, {0.0, ASE_NoClock}};
    // 48000 is set first and the refused rates follow, so the getSampleRate check below also
    // proves that a refused setSampleRate leaves the current rate alone.
    for (const auto& r : rates) {
        EXPECT_EQ(asio->canSampleRate(r.rate), r.result) << r.rate;
        EXPECT_EQ(asio->setSampleRate(r.rate), r.result) << r.rate;
    }
    ASIOSampleRate rate = 0;
    EXPECT_EQ(asio->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 48000.0);

    ASIOClockSource clocks[4] = {};
    // Passes the room in the array, 4 entries, and comes back as the number filled in.
    long count = 4;
    EXPECT_EQ(asio->getClockSources(clocks, &count), ASE_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(clocks[0].isCurrentSource, ASIOTrue);
    // Must come before TearDown ends COM on this thread.
    asio->Release();
}

TEST_F(Instance, InitFailsWithoutItsDevice) {
    // Two devices registered, then the file shrinks to one, then goes.
    const std::string two = tempFile("kemo-asio-two.json",
                                     "{\"devices\": [{\"name\": \"A\", \"inputs\": [], \"outputs\": []},"
                                     " {\"name\": \"B\", \"inputs\": [], \"outputs\": []}]}");
    // Both devices are registered first so that COM can create device 1. The file is swapped
    // afterwards, which moves the failure from creation to init.
    useDescription(two);
    ASSERT_EQ(dll.call("DllRegisterServer"), S_OK);
    struct Case {
        const char* what;
        int device;
        std::string file;
    } cases[] = {
        {"a device the file does not have", 1, description},
        {"a file that is gone", 0, "Z:\\no\\such\\description.json"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useDescription(c.file);
        IASIO* asio = create(c.device);
        // Creation must still succeed, since COM knows only the registry; the driver notices the
        // missing device when init reads the description.
        ASSERT_NE(asio, nullptr);
        EXPECT_EQ(asio->init(nullptr), ASIOFalse);
        char message[128] = {};
        asio->getErrorMessage(message);
        // The buffer starts out empty, so any text in it was written by the driver.
        EXPECT_STRNE(message, "");
        asio->Release();
    }
}

// What PortAudio's ASIO host API makes of the names: the SDK's driver list
// hands out 31 characters, a longer driver name as 28 and "..."; channel
// names come as the driver cuts them. The device still opens by that name.
TEST_F(Instance, LongNamesAsTheLibrarySeesThem) {
    ASSERT_EQ(ASIO_Initialize(), 0);
    // Static because the structure is too large to put on the stack comfortably.
    static GenericDeviceInfo info;
    ASSERT_EQ(ASIO_GetGenericDeviceInfo(&info), 0);
    ASSERT_EQ(info.deviceCount, 1);
    // 28 characters and three dots make 31 again: "A driver name of forty chara...".
    EXPECT_EQ(std::string(info.devices[0].name), kLongName.substr(0, 28) + "...");
    EXPECT_EQ(std::string(info.devices[0].inputChannelNames[1]), kLongChannel.substr(0, 31));
    GenericDeviceSetup setup{};
    // Device and channel numbers in the setup count from 1, unlike those of the ASIO calls above.
    setup.deviceNumber = 1;
    setup.micCount = 2;
    setup.micChannels[0] = 1;
    setup.micChannels[1] = 2;
    asio_test::Record in(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 16);
    Rwbl* handle = nullptr;
    // EXPECT and not ASSERT, so that a refused open still reaches ASIO_Terminate and leaves the
    // library stopped for later tests.
    EXPECT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_NONE, &in.rwbl, &handle), 0);
    if (handle) {
        EXPECT_EQ(ASIO_CloseAudioStream(handle), 0);
    }
    EXPECT_EQ(ASIO_Terminate(), 0);
}

// ---- the clock, seen from the host's callbacks

struct HostState {
    // Counts finished switches, so during a callback it is the number of the current one, from 0;
    // check derives the expected buffer and position from it.
    std::atomic<int> switches{0};
    std::atomic<int> timeInfoSwitches{0};
    // 1 while a callback runs; the test reads it right after stop returns.
    std::atomic<int> inside{0};
    // Callbacks only count mismatches here, and the test judges the sum once the clock has
    // stopped.
    std::atomic<int> wrong{0};
    std::atomic<long> answerTimeInfo{0};
    ASIOBufferInfo buffers[2]{};
};
// Global because the ASIO callbacks carry no user pointer. Both rounds of the clock test share it,
// so each has to reset it first.
HostState host;

// Switch k must bring buffer k & 1 and position k * 256. For k = 3 that is buffer 1 at position
// 768, whose first sample is 16777216 + 768 = 16777984 and whose last is 16778239. It has to run
// before switches is incremented.
void check(long index, std::uint64_t position) {
    const int k = host.switches.load();
    if (index != (k & 1)) ++host.wrong;
    if (position != static_cast<std::uint64_t>(k) * 256u) ++host.wrong;
    // Input channel 1 carries the counter, counted from start.
    const auto* in = static_cast<const std::int32_t*>(host.buffers[0].buffers[index]);
    if (in[0] != asio_test::counter(1, position) || in[255] != asio_test::counter(1, position + 255)) ++host.wrong;
}

void onSwitch(long index, ASIOBool) {
    host.inside = 1;
    // This callback is given no position, so the expected one is passed in; what is really tested
    // here is the buffer index and the samples.
    check(index, static_cast<std::uint64_t>(host.switches.load()) * 256u);
    Sleep(1);  // a host that works a while: stop must wait for it
    ++host.switches;
    host.inside = 0;
}

ASIOTime* onSwitchTimeInfo(ASIOTime* time, long index, ASIOBool) {
    host.inside = 1;
    const ASIOSamples& p = time->timeInfo.samplePosition;
    // The 64-bit position comes in two 32-bit halves; the high one is widened before the shift, as
    // shifting a 32-bit value by 32 is undefined.
    check(index, (static_cast<std::uint64_t>(p.hi) << 32) | p.lo);
    if (!(time->timeInfo.flags & kSamplePositionValid) || time->timeInfo.sampleRate != 48000.0) ++host.wrong;
    Sleep(1);
    ++host.timeInfoSwitches;
    ++host.switches;
    host.inside = 0;
    return nullptr;
}

void onRateChange(ASIOSampleRate) {}

long onMessage(long selector, long value, void*, double*) {
    // A driver first asks whether a selector is supported and then sends the selector itself. The
    // first answer is yes in both rounds; the second, from answerTimeInfo, chooses which of the
    // two switch callbacks is used.
    if (selector == kAsioSelectorSupported) return value == kAsioSupportsTimeInfo ? 1 : 0;
    if (selector == kAsioSupportsTimeInfo) return host.answerTimeInfo.load();
    return 0;
}

// The order is fixed by the SDK's structure: buffer switch, rate change, message, switch with time
// info. It lives as long as the program, so the pointer given to createBuffers stays valid while
// the clock runs.
ASIOCallbacks callbacks = {onSwitch, onRateChange, onMessage, onSwitchTimeInfo};

TEST_F(Instance, ClockSwitchesBuffersInTurnAndStopWaitsForTheSwitch) {
    for (long timeInfo : {0L, 1L}) {
        SCOPED_TRACE(timeInfo ? "bufferSwitchTimeInfo" : "bufferSwitch");
        IASIO* asio = create(0);
        ASSERT_NE(asio, nullptr);
        ASSERT_EQ(asio->init(nullptr), ASIOTrue);
        // The state is reset before createBuffers, so that the driver finds this round's answer
        // whenever it asks for it.
        host.switches = 0;
        host.timeInfoSwitches = 0;
        host.wrong = 0;
        host.answerTimeInfo = timeInfo;
        // Input 1 must stay the first entry, since check reads its samples through buffers[0].
        host.buffers[0] = ASIOBufferInfo{ASIOTrue, 1, {nullptr, nullptr}};
        host.buffers[1] = ASIOBufferInfo{ASIOFalse, 0, {nullptr, nullptr}};
        // The buffer size is fixed at 256. A refused 512 must leave the instance able to accept
        // the right size on the next line.
        EXPECT_EQ(asio->createBuffers(host.buffers, 2, 512, &callbacks), ASE_InvalidMode);
        ASSERT_EQ(asio->createBuffers(host.buffers, 2, 256, &callbacks), ASE_OK);
        ASIOChannelInfo info{};
        info.channel = 1;
        info.isInput = ASIOTrue;
        EXPECT_EQ(asio->getChannelInfo(&info), ASE_OK);
        EXPECT_EQ(info.isActive, ASIOTrue);

        ASIOSamples position{};
        ASIOTimeStamp stamp{};
        // Before start there is no position to report, which the driver has to say with an error
        // and not with 0.
        EXPECT_EQ(asio->getSamplePosition(&position, &stamp), ASE_SPNotAdvancing);
        ASSERT_EQ(asio->start(), ASE_OK);
        // Twenty switches of 256 frames last about 107 ms at 48000 Hz; the five seconds only bound
        // the wait on a stalled clock.
        const DWORD begin = GetTickCount();
        while (host.switches.load() < 20 && GetTickCount() - begin < 5000) Sleep(5);
        EXPECT_GE(host.switches.load(), 20);
        EXPECT_EQ(asio->getSamplePosition(&position, &stamp), ASE_OK);
        EXPECT_EQ(position.lo % 256u, 0u);
        // Position counts from 0, so the twentieth switch stands at 19 * 256 = 4864, the least
        // possible once 20 have finished.
        EXPECT_GE(position.lo, 19u * 256u);
        EXPECT_EQ(asio->stop(), ASE_OK);
        // Each callback sleeps 1 ms before it clears inside, so a stop that did not wait could be
        // caught here with the flag still 1.
        EXPECT_EQ(host.inside.load(), 0) << "stop returned while a buffer switch ran";
        const int stopped = host.switches.load();
        // 50 ms is time for about nine more switches, enough for a clock that was still running to
        // show itself.
        Sleep(50);
        EXPECT_EQ(host.switches.load(), stopped) << "switches after stop";
        // In a round, one kind of callback must have served every switch: the time info count
        // equals the total or is 0.
        EXPECT_EQ(host.timeInfoSwitches.load(), timeInfo ? stopped : 0);
        EXPECT_EQ(host.wrong.load(), 0);
        EXPECT_EQ(asio->disposeBuffers(), ASE_OK);
        // The buffers are already gone, so a second disposal has to be refused.
        EXPECT_EQ(asio->disposeBuffers(), ASE_InvalidMode);
        asio->Release();
    }
}

}  // namespace
