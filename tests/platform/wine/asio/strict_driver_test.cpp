// The virtual ASIO driver's rules as real drivers set them: what a call on
// another thread gets (carried out and recorded by default, refused with
// "threadAffine": true, free with false), what is refused before init, the
// audit line each leaves;
// the "asio" object of a device (sample type, buffer sizes, rates, time
// info, outputReady, the reset request); the three ways a host used to
// crash it; and the registration that remembers its description file.
// These tests break the driver's rules on purpose, so each points the audit
// at a file of its own (PrivateAudit).
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "asio_host.h"
#include "driver_access.h"
#include "driver_fixture.h"

namespace {

using asio_test::createDriver;
using asio_test::DriverDll;
using asio_test::PrivateAudit;
using asio_test::registryString;
using asio_test::tempFile;
using asio_test::threadReason;
using asio_test::useDescription;

using asio_test::callbacks;
using asio_test::deviceWith;
using asio_test::host;
using asio_test::onAnotherThread;
using asio_test::waitFor;

// The driver alone, as strict hosts and drivers meet.
class Strict : public asio_test::DriverFixture {};

// ---- threads

struct Call {
    // Goes into the SCOPED_TRACE and, followed by a colon, forms the start of the audit line the
    // tests expect, so it must be spelled exactly as the driver writes the method's name.
    const char* name;
    // Makes one call and hands back the driver's error code as a plain long, so that methods with
    // different arguments can be run from one loop.
    std::function<long(IASIO*)> call;
};

// Every method with an error result, as a host would call it on a driver
// with buffers made.
std::vector<Call> methodsWithAnError() {
    // The tests that walk this table run it from top to bottom on one instance and expect a
    // refusal at each entry. If start, disposeBuffers or createBuffers were carried out instead,
    // the entries after it would meet a driver in another state.
    return {
        {"getChannels",
         [](IASIO* a) {
             // The out values are left unset here and in the entries below, because the callers
             // compare the error code and never read them.
             long i, o;
             return a->getChannels(&i, &o);
         }},
        {"getLatencies",
         [](IASIO* a) {
             long i, o;
             return a->getLatencies(&i, &o);
         }},
        {"getBufferSize",
         [](IASIO* a) {
             long mi, ma, p, g;
             return a->getBufferSize(&mi, &ma, &p, &g);
         }},
        {"canSampleRate", [](IASIO* a) { return a->canSampleRate(48000.0); }},
        {"getSampleRate",
         [](IASIO* a) {
             ASIOSampleRate r;
             return a->getSampleRate(&r);
         }},
        {"setSampleRate", [](IASIO* a) { return a->setSampleRate(48000.0); }},
        {"getClockSources",
         [](IASIO* a) {
             ASIOClockSource c[2];
             long n = 2;
             return a->getClockSources(c, &n);
         }},
        {"setClockSource", [](IASIO* a) { return a->setClockSource(0); }},
        {"getSamplePosition",
         [](IASIO* a) {
             ASIOSamples p;
             ASIOTimeStamp t;
             return a->getSamplePosition(&p, &t);
         }},
        {"getChannelInfo",
         [](IASIO* a) {
             // Zeroed, so the question is about channel 0; isInput then picks the input side,
             // which the devices used with this table have.
             ASIOChannelInfo info{};
             info.isInput = ASIOTrue;
             return a->getChannelInfo(&info);
         }},
        {"start", [](IASIO* a) { return a->start(); }},
        {"stop", [](IASIO* a) { return a->stop(); }},
        {"controlPanel", [](IASIO* a) { return a->controlPanel(); }},
        {"future", [](IASIO* a) { return a->future(kAsioCanInputMonitor, nullptr); }},
        {"outputReady", [](IASIO* a) { return a->outputReady(); }},
        {"disposeBuffers", [](IASIO* a) { return a->disposeBuffers(); }},
        {"createBuffers",
         [](IASIO* a) {
             // One input buffer on channel 0, with null pointers for the driver to fill in. The
             // info is local to the lambda, which is enough because both tests that walk the table
             // expect this call to be refused.
             ASIOBufferInfo info{ASIOTrue, 0, {nullptr, nullptr}};
             return a->createBuffers(&info, 1, 256, &callbacks);
         }},
    };
}

// Shared by the refusing test and the audit-only test, so that both run the same device rule and
// differ in the environment alone.
const std::string kThreadAffine = "{\"threadAffine\": true}";

// The test thread creates the driver and makes its buffers, then each method is called once from a
// helper thread. With buffers in place, a refusal can't be blamed on a missing init or missing
// buffers; the thread is the one thing wrong with the call.
TEST_F(Strict, EachMethodOnAnotherThreadIsRefusedAndRecorded) {
    PrivateAudit audit;
    IASIO* asio = initialised(deviceWith(kThreadAffine));
    ASSERT_NE(asio, nullptr);
    ASSERT_EQ(buffers(asio, 256), ASE_OK);
    // The creator is the thread the driver was made on, here the test's own. The audit reason
    // names both it and the caller.
    const DWORD creator = GetCurrentThreadId();
    for (const Call& c : methodsWithAnError()) {
        SCOPED_TRACE(c.name);
        // Emptied for each method, so that the comparison below proves exactly one line per call
        // and not merely that the line is somewhere in the file.
        audit.clear();
        // Starts as 0, which is ASE_OK, so a call that never ran would fail the check for
        // ASE_InvalidMode.
        long result = 0;
        DWORD caller = 0;
        // The helper's thread id comes back through caller, since the expected audit line can't be
        // built before the thread exists. The result is read on the next line, so this relies on
        // the call having finished on return.
        onAnotherThread([&] { result = c.call(asio); }, &caller);
        EXPECT_EQ(result, ASE_InvalidMode);
        EXPECT_EQ(audit.lines(), std::vector<std::string>{std::string(c.name) + ": " + threadReason(caller, creator)});
    }
    // The methods with no error result do nothing; init answers ASIOFalse.
    audit.clear();
    // These starting values differ from what a refused call must leave or answer: the texts have
    // to stay as they are, while version must go from -1 to 0 and initAnswer from ASIOTrue to
    // ASIOFalse.
    char name[64] = "untouched";
    char message[128] = "untouched";
    long version = -1;
    ASIOBool initAnswer = ASIOTrue;
    DWORD caller = 0;
    onAnotherThread(
        [&] {
            asio->getDriverName(name);
            version = asio->getDriverVersion();
            asio->getErrorMessage(message);
            initAnswer = asio->init(nullptr);
        },
        &caller);
    EXPECT_STREQ(name, "untouched");
    EXPECT_STREQ(message, "untouched");
    EXPECT_EQ(version, 0);
    EXPECT_EQ(initAnswer, ASIOFalse);
    const std::string why = threadReason(caller, creator);
    // One helper thread made the four calls, so they share one reason, and the lines must come in
    // the order of the calls.
    EXPECT_EQ(audit.lines(), (std::vector<std::string>{"getDriverName: " + why, "getDriverVersion: " + why,
                                                       "getErrorMessage: " + why, "init: " + why}));
    // Still whole on its own thread: the refusals changed nothing.
    audit.clear();
    // The table included stop, disposeBuffers and createBuffers. Had one of them taken effect
    // despite its error code, the buffers made at the top would be gone or replaced and this start
    // or the switches after it would show it.
    ASSERT_EQ(asio->start(), ASE_OK);
    EXPECT_TRUE(switched(4));
    EXPECT_EQ(asio->stop(), ASE_OK);
    EXPECT_EQ(asio->disposeBuffers(), ASE_OK);
    EXPECT_TRUE(audit.lines().empty());

    // The last Release on another thread is recorded, and still counts.
    onAnotherThread([&] { asio->Release(); }, &caller);
    // Unlike the other methods, Release is carried out even on a thread-affine device. Refusing it
    // would leave the reference count too high and the DLL could never be unloaded, which the next
    // check looks at.
    EXPECT_EQ(audit.lines(), std::vector<std::string>{"Release: " + threadReason(caller, creator)});
    EXPECT_EQ(dll.canUnloadNow(), S_OK) << "the instance outlived its last Release";
}

// Creation happens on the test thread, and createBuffers, start, stop and the last Release on
// helper threads. Each onAnotherThread call may be a different thread, so no single one of them
// takes over as owner.
TEST_F(Strict, WithoutThreadAffinityAnyThreadMayCall) {
    PrivateAudit audit;
    IASIO* asio = initialised(deviceWith("{\"threadAffine\": false}"));
    ASSERT_NE(asio, nullptr);
    // Set to an error so that a step the helper never reached can't pass for ASE_OK.
    ASIOError made = ASE_NotPresent, started = ASE_NotPresent, stopped = ASE_NotPresent;
    long inputs = 0, outputs = 0;
    onAnotherThread([&] {
        made = buffers(asio, 256);
        // The error code is dropped here; the count of 2 inputs checked below shows that the call
        // was carried out.
        asio->getChannels(&inputs, &outputs);
        started = asio->start();
    });
    EXPECT_EQ(made, ASE_OK);
    EXPECT_EQ(started, ASE_OK);
    EXPECT_EQ(inputs, 2);
    EXPECT_TRUE(switched(4));
    onAnotherThread([&] { stopped = asio->stop(); });
    EXPECT_EQ(stopped, ASE_OK);
    onAnotherThread([&] { asio->Release(); });
    // front() would be invalid on an empty list, but gtest evaluates the streamed message only
    // when the check fails, and then there is at least one line.
    EXPECT_TRUE(audit.lines().empty()) << audit.lines().front();
}

// By default a call on another thread is carried out and recorded, as
// hosts that stop from a helper thread of their own need (RtAudio): the
// stop stops the clock, and the next start runs it again.
TEST_F(Strict, ByDefaultAnotherThreadsCallIsCarriedOutAndRecorded) {
    PrivateAudit audit;
    IASIO* asio = initialised(deviceWith(""));
    ASSERT_NE(asio, nullptr);
    ASSERT_EQ(buffers(asio, 256), ASE_OK);
    const DWORD creator = GetCurrentThreadId();
    // The second round starts the clock again after a stop that came from another thread, which is
    // the part a host with a helper thread depends on.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        audit.clear();
        // The switch counter runs on over both rounds, so the wait must be relative: with 9
        // switches behind it, the second round waits for 13.
        const int before = state.switches.load();
        ASSERT_EQ(asio->start(), ASE_OK);
        EXPECT_TRUE(switched(before + 4)) << "the start did not run the clock";
        ASIOError stopped = ASE_NotPresent;
        long inputs = 0, outputs = 0;
        ASIOError counted = ASE_NotPresent;
        DWORD caller = 0;
        onAnotherThread(
            [&] {
                // Two calls on the same helper thread, a plain question and one that changes
                // state, must give two audit lines with the same reason, in this order.
                counted = asio->getChannels(&inputs, &outputs);
                stopped = asio->stop();
            },
            &caller);
        EXPECT_EQ(counted, ASE_OK);
        EXPECT_EQ(inputs, 2);
        EXPECT_EQ(stopped, ASE_OK);
        // Read after the stop has returned. At 48000 Hz a buffer of 256 frames would last about
        // 5.3 ms, so a clock still running would add several switches during the 30 ms sleep.
        const int after = state.switches.load();
        Sleep(30);
        EXPECT_EQ(state.switches.load(), after) << "the clock ran on after the stop";
        const std::string why = threadReason(caller, creator);
        EXPECT_EQ(audit.lines(), (std::vector<std::string>{"getChannels: " + why, "stop: " + why}));
    }
    // Started on a helper thread too.
    ASIOError started = ASE_NotPresent;
    // No audit check follows this start; what counts is that the clock runs when a helper thread
    // started it and that the creator's thread can stop it.
    onAnotherThread([&] { started = asio->start(); });
    EXPECT_EQ(started, ASE_OK);
    EXPECT_TRUE(switched(state.switches.load() + 4));
    EXPECT_EQ(asio->stop(), ASE_OK);
    asio->Release();
}

// With the audit-only mode on, a thread-affine device records a call on
// another thread and carries it out, for a host that is watched rather
// than stopped.
TEST_F(Strict, AuditOnlyRecordsAndCarriesOut) {
    PrivateAudit audit;
    // This is a setting of the process, not of the device: the description below still says
    // threadAffine true. It is set before the driver is made, so it is in force whenever the
    // driver comes to read it.
    SetEnvironmentVariableA("KEMOASIO_ASIO_AUDIT_ONLY", "1");
    IASIO* asio = initialised(deviceWith(kThreadAffine));
    ASSERT_NE(asio, nullptr);
    ASSERT_EQ(buffers(asio, 256), ASE_OK);
    ASSERT_EQ(asio->start(), ASE_OK);
    ASIOError stopped = ASE_NotPresent;
    DWORD caller = 0;
    onAnotherThread([&] { stopped = asio->stop(); }, &caller);
    EXPECT_EQ(stopped, ASE_OK);
    const int after = state.switches.load();
    Sleep(30);
    EXPECT_EQ(state.switches.load(), after) << "the clock ran on after the stop";
    // The test thread created the driver, so its own id is the creator in the reason. The start
    // above came from that thread and leaves no line.
    EXPECT_EQ(audit.lines(), std::vector<std::string>{"stop: " + threadReason(caller, GetCurrentThreadId())});
    asio->Release();
}

// Walks one instance through its states: created but not initialised, after a failed init, and
// initialised without buffers. start gives ASE_NotPresent in the first two and ASE_InvalidMode in
// the third, so a host can tell them apart.
TEST_F(Strict, BeforeInitOnlyTheNamesAnswer) {
    PrivateAudit audit;
    serve(deviceWith(""));
    // Created without init, unlike the instances the other tests get from initialised().
    IASIO* asio = createDriver(0);
    ASSERT_NE(asio, nullptr);
    for (const Call& c : methodsWithAnError()) {
        SCOPED_TRACE(c.name);
        audit.clear();
        // For outputReady the code alone proves little, since an initialised device without that
        // feature answers ASE_NotPresent too. The audit line tells the two apart.
        EXPECT_EQ(c.call(asio), ASE_NotPresent);
        EXPECT_EQ(audit.lines(), std::vector<std::string>{std::string(c.name) + ": called before a successful init"});
    }
    audit.clear();
    char name[64] = {};
    // Filled with "x" so that the check for an empty text shows the driver wrote to it.
    char message[128] = "x";
    asio->getDriverName(name);
    // Before init the driver has no device to name, so it gives its own fixed name; after init the
    // same call gives the name of the device.
    EXPECT_STREQ(name, "KemoVirtualASIO");
    EXPECT_EQ(asio->getDriverVersion(), 1);
    asio->getErrorMessage(message);
    EXPECT_STREQ(message, "");
    EXPECT_TRUE(audit.lines().empty());

    // A failed init leaves it as before; start with no buffers is refused.
    useDescription("Z:\\no\\such\\description.json");
    // The start after it must still say ASE_NotPresent. ASE_InvalidMode would mean that the failed
    // init had left the driver half initialised.
    EXPECT_EQ(asio->init(nullptr), ASIOFalse);
    EXPECT_EQ(asio->start(), ASE_NotPresent);
    useDescription(asio_test::tempFile("kemo-asio-strict.json", deviceWith("")));
    ASSERT_EQ(asio->init(nullptr), ASIOTrue);
    audit.clear();
    EXPECT_EQ(asio->start(), ASE_InvalidMode);
    EXPECT_EQ(audit.lines(), std::vector<std::string>{"start: called with no buffers created"});
    asio->Release();
}

// Inside a switch, getSamplePosition and outputReady answer; a
// thread-affine device refuses stop there.
TEST_F(Strict, InsideASwitchOnlyPositionAndOutputReady) {
    PrivateAudit audit;
    IASIO* asio = initialised(deviceWith("{\"threadAffine\": true, \"outputReady\": true, \"timeInfo\": false}"));
    ASSERT_NE(asio, nullptr);
    // Atomic because the callback runs on the driver's clock thread while the test thread reads
    // the values. Mismatches are counted there and checked after the stop.
    std::atomic<int> wrong{0};
    std::atomic<long> stopAnswer{0};
    state.inside = [&](IASIO* a, int k, long) {
        ASIOSamples p{};
        ASIOTimeStamp t{};
        // k counts switches from 0, so the position inside switch k is k buffers of 256: 0, 256,
        // 512 and so on. Comparing the low half alone is enough for the few buffers played here.
        if (a->getSamplePosition(&p, &t) != ASE_OK || p.lo != static_cast<unsigned long>(k) * 256u) ++wrong;
        if (a->outputReady() != ASE_OK) ++wrong;
        // Asked once, so that one audit line is expected. As the stop is refused, the clock must
        // go on to the 6 switches awaited below.
        if (k == 2) stopAnswer = a->stop();
    };
    ASSERT_EQ(buffers(asio, 256), ASE_OK);
    ASSERT_EQ(asio->start(), ASE_OK);
    EXPECT_TRUE(switched(6));
    EXPECT_EQ(asio->stop(), ASE_OK);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(stopAnswer.load(), ASE_InvalidMode);
    const auto lines = audit.lines();
    ASSERT_EQ(lines.size(), 1u);
    // rfind with position 0 tests for a prefix. The clock thread's id isn't known to the test, so
    // the line is compared up to the start of the number.
    EXPECT_EQ(lines[0].rfind("stop: called on thread 0x", 0), 0u) << lines[0];
    asio->Release();
}

// ---- the three crashes

// init again after createBuffers, with the device grown from no outputs to
// eight meanwhile: the old buffers go, start is refused until new ones are
// made, and the new ones run.
TEST_F(Strict, InitAgainAfterCreateBuffersWithTheDeviceChanged) {
    PrivateAudit audit;
    const char* none =
        "{\"devices\": [{\"name\": \"Grows\", \"inputs\": [\"i\"], \"outputs\": [],"
        " \"signal\": \"loopback\"}]}";
    const char* eight =
        "{\"devices\": [{\"name\": \"Grows\", \"inputs\": [\"i\"], \"outputs\": [\"1\", \"2\", \"3\","
        " \"4\", \"5\", \"6\", \"7\", \"8\"], \"signal\": \"loopback\"}]}";
    IASIO* asio = initialised(none);
    ASSERT_NE(asio, nullptr);
    // One input and no output, since this device has no outputs yet. The array in state is used
    // directly because the fixture's buffers() isn't called here.
    state.buffers[0] = ASIOBufferInfo{ASIOTrue, 0, {nullptr, nullptr}};
    ASSERT_EQ(asio->createBuffers(state.buffers, 1, 256, &callbacks), ASE_OK);
    useDescription(tempFile("kemo-asio-strict.json", eight));
    // The same instance is initialised a second time, without a Release or disposeBuffers first,
    // while it still holds buffers made for the smaller device.
    ASSERT_EQ(asio->init(nullptr), ASIOTrue);
    long inputs = 0, outputs = 0;
    EXPECT_EQ(asio->getChannels(&inputs, &outputs), ASE_OK);
    EXPECT_EQ(outputs, 8);
    // If the old buffers had survived the init, this start would succeed and run with one buffer
    // entry on a device that now has eight outputs.
    EXPECT_EQ(asio->start(), ASE_InvalidMode);
    EXPECT_EQ(audit.lines(), std::vector<std::string>{"start: called with no buffers created"});

    // One entry for the input and one for each of the eight outputs. Output c sits at index c + 1,
    // so the last is all[8].
    ASIOBufferInfo all[9];
    all[0] = ASIOBufferInfo{ASIOTrue, 0, {nullptr, nullptr}};
    for (long c = 0; c < 8; ++c) all[c + 1] = ASIOBufferInfo{ASIOFalse, c, {nullptr, nullptr}};
    ASSERT_EQ(asio->createBuffers(all, 9, 256, &callbacks), ASE_OK);
    ASSERT_EQ(asio->start(), ASE_OK);
    EXPECT_TRUE(switched(8));
    EXPECT_EQ(asio->stop(), ASE_OK);
    EXPECT_EQ(asio->disposeBuffers(), ASE_OK);
    asio->Release();
}

// stop then start from inside a switch (on a driver that lets any thread
// call): the clock goes on, counting from frame 0 again.
TEST_F(Strict, StopThenStartInsideASwitch) {
    PrivateAudit audit;
    IASIO* asio = initialised(deviceWith("{\"threadAffine\": false}"));
    ASSERT_NE(asio, nullptr);
    std::atomic<long> answers{0};
    // Starts at -1, so a failed getSamplePosition in switch 4 can't be taken for frame 0.
    std::atomic<int> restartedAt{-1};
    state.inside = [&](IASIO* a, int k, long) {
        if (k == 3) {
            const ASIOError stopped = a->stop();
            // Packs both results into one number: 0 if both succeeded, while a failed stop shows
            // as a multiple of 16 and a failed start as the rest. The stop is stored first because
            // the two calls must happen in that order.
            answers = stopped * 16 + a->start();
        }
        // The host's count k runs on over the restart while the driver's frames begin anew, so
        // switch 4 must report position 0 and not 4 * 256 = 1024.
        if (k == 4) {
            ASIOSamples p{};
            ASIOTimeStamp t{};
            if (a->getSamplePosition(&p, &t) == ASE_OK) restartedAt = static_cast<int>(p.lo);
        }
    };
    ASSERT_EQ(buffers(asio, 256), ASE_OK);
    ASSERT_EQ(asio->start(), ASE_OK);
    EXPECT_TRUE(switched(10)) << "the clock stopped";
    EXPECT_EQ(answers.load(), ASE_OK * 16 + ASE_OK);
    EXPECT_EQ(restartedAt.load(), 0) << "the switch after the restart is not frame 0";
    EXPECT_EQ(asio->stop(), ASE_OK);
    const int stopped = state.switches.load();
    Sleep(30);
    EXPECT_EQ(state.switches.load(), stopped);
    asio->Release();
    EXPECT_TRUE(audit.lines().empty());
}

// The last Release from inside a switch: the instance ends after that
// switch, whatever the device's rule for other threads (thread-affine or
// by default the Release is recorded).
TEST_F(Strict, LastReleaseInsideASwitch) {
    const struct {
        const char* asio;
        // Whether the Release leaves an audit line. It does by default and with affinity, as the
        // clock thread isn't the creator; with affinity off, nothing is recorded.
        bool recorded;
    } cases[] = {{"", true}, {"{\"threadAffine\": true}", true}, {"{\"threadAffine\": false}", false}};
    for (const auto& c : cases) {
        const bool affine = c.recorded;
        SCOPED_TRACE(c.asio);
        PrivateAudit audit;
        // The counter is shared by the cases, and the exact total of 3 checked below holds only if
        // each case starts from 0.
        state.switches = 0;
        IASIO* asio = initialised(deviceWith(c.asio));
        ASSERT_NE(asio, nullptr);
        std::atomic<int> released{0};
        state.inside = [&](IASIO* a, int k, long) {
            // The exchange lets the Release happen once. Should a further switch come with k at 2,
            // a second Release would go to an instance that has already ended.
            if (k == 2 && released.exchange(1) == 0) a->Release();
        };
        ASSERT_EQ(buffers(asio, 256), ASE_OK);
        ASSERT_EQ(asio->start(), ASE_OK);
        // The test thread must not touch asio from here on, because the clock thread may already
        // have ended the instance. It therefore asks the DLL, which answers S_OK once no instance
        // is left.
        EXPECT_TRUE(waitFor([&] { return dll.canUnloadNow() == S_OK; }, 5000)) << "the instance lives on";
        Sleep(30);
        // The Release comes in the switch with k = 2, the third after 0 and 1. A total of 3 means
        // that this switch was completed and no other followed.
        EXPECT_EQ(state.switches.load(), 3) << "switches after the last Release";
        const auto lines = audit.lines();
        EXPECT_EQ(lines.size(), affine ? 1u : 0u);
        if (affine && !lines.empty()) {
            EXPECT_EQ(lines[0].rfind("Release: called on thread", 0), 0u) << lines[0];
        }
        // The callback refers to released, which goes out of scope at the end of this round, so it
        // must be dropped before the next one.
        state.inside = nullptr;
    }
}

// ---- the "asio" object

struct Format {
    // The spelling used for "sampleType" in the description, so it must match what the driver
    // accepts.
    const char* name;
    ASIOSampleType type;
    // The size of one sample in the buffer, which is also the step from one frame to the next;
    // 24-bit samples are packed in 3 bytes without padding.
    std::size_t bytes;
};
constexpr Format kFormats[] = {
    {"Int32LSB", ASIOSTInt32LSB, 4},
    {"Int16LSB", ASIOSTInt16LSB, 2},
    {"Int24LSB", ASIOSTInt24LSB, 3},
    {"Float32LSB", ASIOSTFloat32LSB, 4},
};

// What a real driver of that type stores for the 32-bit value v.
std::vector<unsigned char> stored(const Format& f, std::int32_t v) {
    // Works on the bit pattern of v: the integer types narrower than 32 bits keep its top bits,
    // the float type replaces it with the bits of the scaled value, and the loop at the end writes
    // the lowest bytes first.
    std::vector<unsigned char> out(f.bytes);
    std::uint32_t bits = static_cast<std::uint32_t>(v);
    // Keeps the top half: 0x12345678 becomes 0x1234, stored as 34 12. The 24-bit case below gives
    // 0x123456, stored as 56 34 12.
    if (f.type == ASIOSTInt16LSB) bits >>= 16;
    if (f.type == ASIOSTInt24LSB) bits >>= 8;
    if (f.type == ASIOSTFloat32LSB) {
        // Divides by 2 to the 31st, so full scale maps to -1.0 up to about 1.0: 0x40000000 becomes
        // 0.5, stored as 00 00 00 3F. The division is done in double, so the value is rounded
        // once, on the way to float.
        const float x = static_cast<float>(static_cast<double>(v) / 2147483648.0);
        std::memcpy(&bits, &x, 4);
    }
    // Takes the bytes from the low end by shifting, so the result is little-endian without relying
    // on how the machine lays out an integer.
    for (std::size_t i = 0; i < f.bytes; ++i) out[i] = static_cast<unsigned char>(bits >> (8 * i));
    return out;
}

// For each type, checks that both channel directions report it and that the counter signal, passed
// through stored(), matches the input buffer byte for byte.
TEST_F(Strict, SampleTypesStoreTheSignalAsARealDriverWould) {
    PrivateAudit audit;
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        // switched(4) waits for a total, so switches from the format before must not count towards
        // this one.
        state.switches = 0;
        IASIO* asio = initialised(deviceWith("{\"sampleType\": \"" + std::string(f.name) + "\"}"));
        ASSERT_NE(asio, nullptr);
        for (const ASIOBool input : {ASIOTrue, ASIOFalse}) {
            ASIOChannelInfo info{};
            info.channel = 1;
            info.isInput = input;
            ASSERT_EQ(asio->getChannelInfo(&info), ASE_OK);
            EXPECT_EQ(info.type, f.type);
        }
        std::atomic<int> wrong{0};
        state.inside = [&](IASIO*, int k, long index) {
            // Input 1 (buffers[2]) carries the counter of channel 1.
            const auto* in = static_cast<const unsigned char*>(host->buffers[2].buffers[index]);
            // The first frame, the second and the last of the buffer: a wrong step between samples
            // shows at frame 1, a buffer filled too short at frame 255. In switch 2 the last one
            // is counter frame 2 * 256 + 255 = 767.
            for (long frame : {0L, 1L, 255L}) {
                const auto want = stored(
                    f, asio_test::counter(1, static_cast<std::uint64_t>(k) * 256u + static_cast<std::uint64_t>(frame)));
                if (std::memcmp(in + static_cast<std::size_t>(frame) * f.bytes, want.data(), f.bytes) != 0) ++wrong;
            }
        };
        // The extra true goes with the callback's use of buffers[2]. The loopback test, which
        // needs just buffers[0] and buffers[1], leaves it out.
        ASSERT_EQ(buffers(asio, 256, true), ASE_OK);
        ASSERT_EQ(asio->start(), ASE_OK);
        EXPECT_TRUE(switched(4));
        EXPECT_EQ(asio->stop(), ASE_OK);
        // The callback refers to wrong and f from this round, so it is cleared before they go out
        // of scope.
        state.inside = nullptr;
        EXPECT_EQ(wrong.load(), 0);
        asio->Release();
    }
    EXPECT_TRUE(audit.lines().empty());
}

// "loopback": what output c played comes back on input c one buffer later,
// in the same type, the value it stands for unchanged.
TEST_F(Strict, LoopbackReturnsThePlayedSamplesInTheSameType) {
    PrivateAudit audit;
    for (const Format& f : kFormats) {
        SCOPED_TRACE(f.name);
        state.switches = 0;
        IASIO* asio = initialised(deviceWith("{\"sampleType\": \"" + std::string(f.name) + "\"}", "loopback"));
        ASSERT_NE(asio, nullptr);
        std::atomic<int> wrong{0};
        // What a host plays: 16-bit samples as PortAudio widens them.
        auto played = [&](int k, long frame) {
            // Gives a 16-bit value in the top half of 32 bits, different from buffer to buffer: k
            // = 1, frame 2 gives 1039 - 32768 = -31729, or 0x840F0000. With the low 16 bits zero,
            // each of the four formats holds it exactly, so a byte comparison is fair. The shift
            // is done unsigned because the value can be negative.
            return static_cast<std::int32_t>(static_cast<std::uint32_t>((k * 977 + frame * 31) % 65536 - 32768) << 16);
        };
        state.inside = [&](IASIO*, int k, long index) {
            auto* out = static_cast<unsigned char*>(host->buffers[1].buffers[index]);
            const auto* in = static_cast<const unsigned char*>(host->buffers[0].buffers[index]);
            for (long frame = 0; frame < 256; ++frame) {
                // In switch 0 nothing has been played yet, so there is no earlier buffer to
                // compare with.
                if (k > 0) {
                    // The expected input is recomputed from the formula for the buffer before, so
                    // the test needn't keep a copy of what it played.
                    const auto want = stored(f, played(k - 1, frame));
                    if (std::memcmp(in + static_cast<std::size_t>(frame) * f.bytes, want.data(), f.bytes) != 0) ++wrong;
                }
                const auto sample = stored(f, played(k, frame));
                std::memcpy(out + static_cast<std::size_t>(frame) * f.bytes, sample.data(), f.bytes);
            }
        };
        ASSERT_EQ(buffers(asio, 256), ASE_OK);
        ASSERT_EQ(asio->start(), ASE_OK);
        EXPECT_TRUE(switched(5));
        EXPECT_EQ(asio->stop(), ASE_OK);
        state.inside = nullptr;
        EXPECT_EQ(wrong.load(), 0);
        asio->Release();
    }
    EXPECT_TRUE(audit.lines().empty());
}

// Covers the three ways a device can offer sizes: one fixed size, powers of two, and equal steps.
// Refused sizes must leave no audit line, since asking for one doesn't break a driver rule.
TEST_F(Strict, BufferSizesTheDeviceTakesAndTheLatenciesThatFollow) {
    PrivateAudit audit;
    struct Case {
        // The JSON for "bufferSizes"; an empty text stands for a description without an "asio"
        // object, which must give a fixed 256.
        const char* sizes;
        // Granularity 0 goes with a single size, -1 with powers of two, and a positive value with
        // steps from the minimum. With 96 to 480 in steps of 96, 192 is taken, while 100 lies
        // between two steps and 64 and 576 lie outside the range.
        long minimum, maximum, preferred, granularity;
        std::vector<long> taken, refused;
    } cases[] = {
        {"", 256, 256, 256, 0, {256}, {64, 128, 512}},
        {"{\"min\": 64, \"max\": 64, \"preferred\": 64}", 64, 64, 64, 0, {64}, {32, 256}},
        {"{\"min\": 64, \"max\": 2048, \"preferred\": 512, \"granularity\": -1}",
         64,
         2048,
         512,
         -1,
         {64, 128, 512, 2048},
         {32, 96, 4096}},
        {"{\"min\": 96, \"max\": 480, \"preferred\": 288, \"granularity\": 96}",
         96,
         480,
         288,
         96,
         {96, 192, 480},
         {64, 100, 576}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sizes);
        IASIO* asio = initialised(deviceWith(*c.sizes ? std::string("{\"bufferSizes\": ") + c.sizes + "}" : ""));
        ASSERT_NE(asio, nullptr);
        // Granularity starts at 7 because 0 is a valid answer here; a driver that didn't write it
        // would otherwise pass the first two cases.
        long minimum = 0, maximum = 0, preferred = 0, granularity = 7;
        EXPECT_EQ(asio->getBufferSize(&minimum, &maximum, &preferred, &granularity), ASE_OK);
        EXPECT_EQ(minimum, c.minimum);
        EXPECT_EQ(maximum, c.maximum);
        EXPECT_EQ(preferred, c.preferred);
        EXPECT_EQ(granularity, c.granularity);
        long in = 0, out = 0;
        EXPECT_EQ(asio->getLatencies(&in, &out), ASE_OK);
        // With no buffers made yet, the latency is given for the preferred size. Once
        // createBuffers has succeeded it follows the size chosen, as the loop below checks.
        EXPECT_EQ(in, c.preferred);
        // The refusals come first, on an instance without buffers, so ASE_InvalidMode can't come
        // from buffers that are already there.
        for (long frames : c.refused) EXPECT_EQ(buffers(asio, frames), ASE_InvalidMode) << frames;
        for (long frames : c.taken) {
            ASSERT_EQ(buffers(asio, frames), ASE_OK) << frames;
            EXPECT_EQ(asio->getLatencies(&in, &out), ASE_OK);
            EXPECT_EQ(in, frames);
            EXPECT_EQ(out, frames);
        }
        asio->Release();
    }
    EXPECT_TRUE(audit.lines().empty());
}

// Checks which rates are accepted, that a refused rate returns ASE_NoClock without an audit line,
// and that the clock really runs at the rate that was set.
TEST_F(Strict, SampleRatesAndTheClockThatFollows) {
    PrivateAudit audit;
    IASIO* asio = initialised(deviceWith("{\"sampleRates\": [44100, 96000]}"));
    ASSERT_NE(asio, nullptr);
    ASIOSampleRate rate = 0;
    EXPECT_EQ(asio->getSampleRate(&rate), ASE_OK);
    // Without a setSampleRate the device runs at the first rate of its list.
    EXPECT_EQ(rate, 44100.0);
    for (const double r : {44100.0, 96000.0}) EXPECT_EQ(asio->canSampleRate(r), ASE_OK) << r;
    for (const double r : {48000.0, 0.0}) {
        EXPECT_EQ(asio->canSampleRate(r), ASE_NoClock) << r;
        EXPECT_EQ(asio->setSampleRate(r), ASE_NoClock) << r;
    }
    EXPECT_EQ(asio->setSampleRate(96000.0), ASE_OK);
    EXPECT_EQ(asio->getSampleRate(&rate), ASE_OK);
    EXPECT_EQ(rate, 96000.0);
    ASSERT_EQ(buffers(asio, 256), ASE_OK);
    ASSERT_EQ(asio->start(), ASE_OK);
    // 96000 Hz in buffers of 256: 375 a second; half a second is about 187.
    Sleep(500);
    // Read before the stop, so that the time stop takes doesn't add to the count.
    const int half = state.switches.load();
    EXPECT_EQ(asio->stop(), ASE_OK);
    // The bounds are wide to allow for uneven sleep and timing, yet still tell the rates apart: at
    // the old 44100 Hz half a second would give about 86 switches, below the lower bound.
    EXPECT_GT(half, 120);
    EXPECT_LT(half, 260);
    EXPECT_EQ(state.rate.load(), 96000.0);
    asio->Release();
    EXPECT_TRUE(audit.lines().empty());
}

// Runs one device with the defaults and two with these options set, and checks what the host's
// callbacks were told against each description.
TEST_F(Strict, TimeInfoOutputReadyAndTheResetRequest) {
    PrivateAudit audit;
    struct Case {
        const char* asio;
        bool timeInfo;
        // Compared before buffers exist: the answer depends on the device's description, not on
        // whether the clock runs.
        ASIOError outputReady;
        int resets;
        long resetAtSwitch;  // the switch count when it came
    } cases[] = {
        {"", true, ASE_NotPresent, 0, -1},
        {"{\"timeInfo\": false, \"outputReady\": true}", false, ASE_OK, 0, -1},
        // After 1000 frames: once the fourth buffer of 256 has switched.
        {"{\"resetRequestAfterFrames\": 1000}", true, ASE_NotPresent, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asio);
        // These four are shared by the cases and compared as absolute values below, so each case
        // has to start from the same state.
        state.switches = 0;
        state.timeInfoSwitches = 0;
        state.resets = 0;
        state.resetAtSwitch = -1;
        IASIO* asio = initialised(deviceWith(c.asio));
        ASSERT_NE(asio, nullptr);
        EXPECT_EQ(asio->outputReady(), c.outputReady);
        ASSERT_EQ(buffers(asio, 256), ASE_OK);
        ASSERT_EQ(asio->start(), ASE_OK);
        // Twelve buffers are 3072 frames, three times the 1000 of the last case, so a request
        // repeated every 1000 frames would show as more than one reset.
        EXPECT_TRUE(switched(12));
        EXPECT_EQ(asio->stop(), ASE_OK);
        EXPECT_EQ(state.timeInfoSwitches.load() > 0, c.timeInfo);
        EXPECT_EQ(state.resets.load(), c.resets);
        // Three buffers make 768 frames, short of 1000, and four make 1024, so the request is due
        // at count 4. Where no request comes, the -1 set above remains.
        EXPECT_EQ(state.resetAtSwitch.load(), c.resetAtSwitch);
        asio->Release();
    }
    EXPECT_TRUE(audit.lines().empty());
}

// A wrong "asio" object: the registration is refused, and init says which
// field is wrong.
TEST_F(Strict, AWrongAsioObjectIsRefusedWithItsField) {
    struct Case {
        // Besides wrong values, the cases cover misspelled keys ("treadAffine", "valu"), which
        // must be refused and not ignored; options for after a reset given without a reset
        // request; and a message value of 4294967296, one more than 32 bits can hold.
        const char* asio;
        // The full path of the field to blame. For a missing field it names the one that should
        // have been there, as with a range of sizes that lacks its granularity.
        const char* field;
    } cases[] = {
        {"{\"sampleType\": \"Int8\"}", "devices[0].asio.sampleType"},
        {"{\"threadAffine\": 1}", "devices[0].asio.threadAffine"},
        {"{\"bufferSizes\": {\"min\": 512, \"max\": 256}}", "devices[0].asio.bufferSizes"},
        {"{\"bufferSizes\": {\"min\": 64, \"max\": 512, \"preferred\": 256}}",
         "devices[0].asio.bufferSizes.granularity"},
        {"{\"sampleRates\": []}", "devices[0].asio.sampleRates"},
        {"{\"resetRequestAfterFrames\": 0}", "devices[0].asio.resetRequestAfterFrames"},
        {"{\"treadAffine\": false}", "devices[0].asio.treadAffine"},
        {"{\"bufferSizes\": {\"min\": 2097152, \"max\": 2097152, \"preferred\": 2097152}}",
         "devices[0].asio.bufferSizes.min"},
        {"{\"bufferSizesAfterReset\": {\"min\": 512, \"max\": 512, \"preferred\": 512}}",
         "devices[0].asio.bufferSizesAfterReset"},
        {"{\"resetRequestAfterFrames\": 10, \"bufferSizesAfterReset\": {\"min\": 512, \"max\": 256}}",
         "devices[0].asio.bufferSizesAfterReset"},
        {"{\"sampleRatesAfterReset\": [44100]}", "devices[0].asio.sampleRatesAfterReset"},
        {"{\"resetRequestAfterFrames\": 10, \"sampleRatesAfterReset\": [10]}",
         "devices[0].asio.sampleRatesAfterReset[0]"},
        {"{\"messageAfterFrames\": {\"frames\": 10, \"selector\": \"reset\"}}",
         "devices[0].asio.messageAfterFrames.selector"},
        {"{\"messageAfterFrames\": {\"frames\": 0, \"selector\": \"resync\"}}",
         "devices[0].asio.messageAfterFrames.frames"},
        {"{\"messageAfterFrames\": {\"selector\": \"resync\"}}", "devices[0].asio.messageAfterFrames.frames"},
        {"{\"messageAfterFrames\": {\"frames\": 10, \"selector\": \"resync\", \"value\": 4294967296}}",
         "devices[0].asio.messageAfterFrames.value"},
        {"{\"messageAfterFrames\": {\"frames\": 10, \"selector\": \"resync\", \"valu\": 1}}",
         "devices[0].asio.messageAfterFrames.valu"},
        {"{\"silentAfterFrames\": -1}", "devices[0].asio.silentAfterFrames"},
        {"{\"skipBuffersAfterFrames\": {\"frames\": 10}}", "devices[0].asio.skipBuffersAfterFrames.buffers"},
        {"{\"skipBuffersAfterFrames\": {\"frames\": 10, \"buffers\": 0}}",
         "devices[0].asio.skipBuffersAfterFrames.buffers"},
        {"{\"skipBuffersAfterFrames\": 10}", "devices[0].asio.skipBuffersAfterFrames"},
        {"{\"chatter\": \"yes\"}", "devices[0].asio.chatter"},
        {"[]", "devices[0].asio"},
    };
    // Taken before the first wrong file, so that each refused registration can be shown to have
    // left the entry alone.
    const std::string before = registryString(HKEY_LOCAL_MACHINE, asio_test::asioKey(0), "Description");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asio);
        useDescription(tempFile("kemo-asio-wrong.json", deviceWith(c.asio)));
        EXPECT_EQ(dll.call("DllRegisterServer"), E_FAIL);
        EXPECT_EQ(registryString(HKEY_LOCAL_MACHINE, asio_test::asioKey(0), "Description"), before);
        // Creating the driver still works, because the class is registered from before; the wrong
        // description shows only when init reads it.
        IASIO* asio = createDriver(0);
        ASSERT_NE(asio, nullptr);
        EXPECT_EQ(asio->init(nullptr), ASIOFalse);
        char message[128] = {};
        asio->getErrorMessage(message);
        // The colon after the path makes the match exact at its end: a message about
        // bufferSizes.min doesn't satisfy the case that expects bufferSizes.
        EXPECT_NE(std::string(message).find(std::string(c.field) + ":"), std::string::npos) << message;
        asio->Release();
    }
}

// ---- the registration remembers its file

TEST_F(Strict, RegistrationStoresTheFilesFullPath) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string full = tempFile("kemo-asio-relative.json", deviceWith(""));
    char before[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, before);
    // The relative name below is found only from this folder. The current directory belongs to the
    // whole process, so it is changed for the registration alone.
    SetCurrentDirectoryA(folder);
    useDescription("kemo-asio-relative.json");
    const HRESULT registered = dll.call("DllRegisterServer");
    // Put back before the assertion on the result, because a failing ASSERT leaves the test at
    // once and later tests would run in the wrong folder.
    SetCurrentDirectoryA(before);
    ASSERT_EQ(registered, S_OK);
    char canonical[MAX_PATH];
    // The expected path goes through GetFullPathNameA, so that a temp path merely spelled
    // differently doesn't count as a mismatch.
    GetFullPathNameA(full.c_str(), MAX_PATH, canonical, nullptr);
    EXPECT_EQ(registryString(HKEY_LOCAL_MACHINE, asio_test::asioKey(0), "DescriptionFile"), canonical);
    EXPECT_EQ(registryString(HKEY_LOCAL_MACHINE, asio_test::asioKey(0), "Description"), "Strict Device");
}

// DllInstall (regsvr32 /i:PATH) registers the file it is given, and an
// instance in a process without KEMOASIO_ASIO_DRIVERS serves that file.
TEST_F(Strict, InstallWithAPathThenInitWithoutTheVariable) {
    const std::string path =
        tempFile("kemo-asio-installed.json",
                 "{\"devices\": [{\"name\": \"Installed One\", \"inputs\": [\"a\"], \"outputs\": []},"
                 " {\"name\": \"Installed Two\", \"inputs\": [], \"outputs\": [\"b\"]}]}");
    useDescription("");
    // Two more than MAX_PATH, for the quotes put around the path.
    wchar_t wide[MAX_PATH + 2];
    // A path on a command line may come in quotes. The registry is compared with the bare path
    // below, so the driver has to strip them.
    const std::string quoted = "\"" + path + "\"";
    MultiByteToWideChar(CP_ACP, 0, quoted.c_str(), -1, wide, MAX_PATH + 2);
    ASSERT_EQ(dll.install(true, wide), S_OK);
    // Each device of the file gets a registration of its own: number 0 must serve the first and
    // number 1 the second, though both store the same file path.
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(registryString(HKEY_LOCAL_MACHINE, asio_test::asioKey(k), "DescriptionFile"), path);
        IASIO* asio = createDriver(k);
        ASSERT_NE(asio, nullptr);
        // init is given no path, and with the variable cleared it has to find the file through the
        // path stored at registration.
        ASSERT_EQ(asio->init(nullptr), ASIOTrue);
        char name[64] = {};
        asio->getDriverName(name);
        EXPECT_STREQ(name, k == 0 ? "Installed One" : "Installed Two");
        asio->Release();
    }
    // Refused, with the registry as it was: no path, a file that is not there.
    EXPECT_EQ(dll.install(true, L""), E_FAIL);
    EXPECT_EQ(dll.install(true, L"Z:\\no\\such\\description.json"), E_FAIL);
    // Looks at the second device, so a refused install that had dropped or rewritten part of the
    // list would be noticed.
    EXPECT_EQ(registryString(HKEY_LOCAL_MACHINE, asio_test::asioKey(1), "Description"), "Installed Two");
    // Without the variable and without a path, DllRegisterServer refuses.
    EXPECT_EQ(dll.call("DllRegisterServer"), E_FAIL);
    // regsvr32 /u /i: everything goes.
    EXPECT_EQ(dll.install(false, L""), S_OK);
    // "(none)" is what registryString gives when the value isn't there, so the class entry of
    // device 0 is gone.
    EXPECT_EQ(registryString(HKEY_LOCAL_MACHINE, asio_test::asioKey(0), "CLSID"), "(none)");
}

}  // namespace
