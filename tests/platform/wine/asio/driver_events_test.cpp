// What the virtual ASIO driver provokes on request, as real drivers do it
// to their hosts: a reset request with other settings after it, the other
// host messages, a stall, dropped buffers, notes on stdout; and a stop that
// returns at once whatever the buffer size. The driver alone, through its
// own COM interface.
#include <windows.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <io.h>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "asio_host.h"
#include "driver_fixture.h"

namespace {

using asio_test::createDriver;
using asio_test::deviceWith;
using asio_test::PrivateAudit;
using asio_test::waitFor;

class Events : public asio_test::DriverFixture {
  protected:
    struct Sizes {
        long minimum = 0, maximum = 0, preferred = 0, granularity = 0;
    };
    static Sizes sizesOf(IASIO* asio) {
        Sizes s;
        EXPECT_EQ(asio->getBufferSize(&s.minimum, &s.maximum, &s.preferred, &s.granularity), ASE_OK);
        return s;
    }
    static double rateOf(IASIO* asio) {
        ASIOSampleRate rate = 0;
        EXPECT_EQ(asio->getSampleRate(&rate), ASE_OK);
        return rate;
    }
    // A fresh instance of device 0, initialised, as a host that reopens the
    // driver makes it.
    static IASIO* reopened() {
        IASIO* asio = createDriver(0);
        if (asio != nullptr && asio->init(nullptr) != ASIOTrue) {
            asio->Release();
            return nullptr;
        }
        return asio;
    }
};

std::uint64_t framesOf(const ASIOSamples& s) { return (static_cast<std::uint64_t>(s.hi) << 32) | s.lo; }
std::uint64_t nanosecondsOf(const ASIOTimeStamp& t) { return (static_cast<std::uint64_t>(t.hi) << 32) | t.lo; }

// The reset request after 1000 frames, and what the device reports from
// then on: on the instance that sent it, on the next one the host makes,
// and without a second request; a registration starts afresh.
TEST_F(Events, SettingsAfterTheResetRequest) {
    PrivateAudit audit;
    const std::string text = deviceWith(
        "{\"resetRequestAfterFrames\": 1000,"
        " \"bufferSizesAfterReset\": {\"min\": 512, \"max\": 512, \"preferred\": 512},"
        " \"sampleRatesAfterReset\": [44100, 96000]}");
    IASIO* asio = initialised(text);
    ASSERT_NE(asio, nullptr);
    EXPECT_EQ(sizesOf(asio).preferred, 256);
    EXPECT_EQ(rateOf(asio), 48000.0);
    ASSERT_EQ(buffers(asio, 256), ASE_OK);
    ASSERT_EQ(asio->start(), ASE_OK);
    EXPECT_TRUE(switched(8));
    EXPECT_EQ(state.resets.load(), 1);
    EXPECT_EQ(state.resetAtSwitch.load(), 4);
    // Still running at the rate it started with, reporting the new one.
    EXPECT_EQ(rateOf(asio), 44100.0);
    EXPECT_EQ(state.rate.load(), 48000.0);
    EXPECT_EQ(asio->stop(), ASE_OK);

    const auto afterReset = [&](IASIO* a) {
        const Sizes s = sizesOf(a);
        EXPECT_EQ(s.minimum, 512);
        EXPECT_EQ(s.maximum, 512);
        EXPECT_EQ(s.preferred, 512);
        EXPECT_EQ(s.granularity, 0);
        EXPECT_EQ(rateOf(a), 44100.0);
        EXPECT_EQ(a->canSampleRate(48000.0), ASE_NoClock);
        EXPECT_EQ(a->setSampleRate(96000.0), ASE_OK);
        EXPECT_EQ(buffers(a, 256), ASE_InvalidMode);
        EXPECT_EQ(buffers(a, 512), ASE_OK);
        long in = 0, out = 0;
        EXPECT_EQ(a->getLatencies(&in, &out), ASE_OK);
        EXPECT_EQ(in, 512);
    };
    {
        SCOPED_TRACE("the instance that sent the request");
        afterReset(asio);
    }
    asio->Release();
    {
        SCOPED_TRACE("a new instance");
        IASIO* again = reopened();
        ASSERT_NE(again, nullptr);
        state.driver = again;
        afterReset(again);
        state.switches = 0;
        ASSERT_EQ(again->start(), ASE_OK);
        EXPECT_TRUE(switched(12));
        EXPECT_EQ(again->stop(), ASE_OK);
        EXPECT_EQ(state.rate.load(), 96000.0);
        EXPECT_EQ(state.resets.load(), 1) << "a second reset request";
        again->Release();
    }
    // Registered anew: the settings of the file again.
    serve(text);
    IASIO* fresh = reopened();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(sizesOf(fresh).preferred, 256);
    EXPECT_EQ(rateOf(fresh), 48000.0);
    fresh->Release();
    EXPECT_TRUE(audit.lines().empty());
}

TEST_F(Events, EachHostMessageOnceWithItsValue) {
    PrivateAudit audit;
    struct Case {
        const char* selector;
        long id;
        long value;
    } cases[] = {
        {"bufferSizeChange", kAsioBufferSizeChange, 512},
        {"resync", kAsioResyncRequest, 0},
        {"latenciesChanged", kAsioLatenciesChanged, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        state.switches = 0;
        state.messages = 0;
        IASIO* asio =
            initialised(deviceWith(std::string("{\"messageAfterFrames\": {\"frames\": 600, \"selector\": \"") +
                                   c.selector + "\", \"value\": " + std::to_string(c.value) + "}}"));
        ASSERT_NE(asio, nullptr);
        ASSERT_EQ(buffers(asio, 256), ASE_OK);
        for (int run = 0; run < 2; ++run) {
            // The second run (a host that restarted) gets none.
            ASSERT_EQ(asio->start(), ASE_OK);
            EXPECT_TRUE(switched(8 * (run + 1)));
            EXPECT_EQ(asio->stop(), ASE_OK);
        }
        EXPECT_EQ(state.messages.load(), 1);
        EXPECT_EQ(state.messageSelector.load(), c.id);
        EXPECT_EQ(state.messageValue.load(), c.value);
        // 600 frames: once the third buffer of 256 has switched.
        EXPECT_EQ(state.messageAtSwitch.load(), 3);
        EXPECT_EQ(state.resets.load(), 0);
        asio->Release();
    }
    EXPECT_TRUE(audit.lines().empty());
}

// Silent after 1024 frames: four switches, then none, while every call
// answers as if it ran; a restart switches again.
TEST_F(Events, SilentDriverAnswersAsIfRunning) {
    PrivateAudit audit;
    IASIO* asio = initialised(deviceWith("{\"silentAfterFrames\": 1024}"));
    ASSERT_NE(asio, nullptr);
    ASSERT_EQ(buffers(asio, 256), ASE_OK);
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        ASSERT_EQ(asio->start(), ASE_OK);
        EXPECT_TRUE(switched(4 * run));
        Sleep(100);  // about 19 buffer periods
        EXPECT_EQ(state.switches.load(), 4 * run);
        ASIOSamples position{};
        ASIOTimeStamp stamp{};
        EXPECT_EQ(asio->getSamplePosition(&position, &stamp), ASE_OK);
        EXPECT_EQ(framesOf(position), 768u) << "the last buffer switched";
        EXPECT_EQ(asio->start(), ASE_OK);
        EXPECT_EQ(asio->outputReady(), ASE_NotPresent);
        EXPECT_EQ(asio->stop(), ASE_OK);
    }
    asio->Release();
    EXPECT_TRUE(audit.lines().empty());
}

// Three buffers dropped after 512 frames: the position and its time jump by
// them, the input carries the signal of the new position, the buffer index
// goes on as if they had switched; once per start.
TEST_F(Events, SkippedBuffersMoveThePositionAndTheTime) {
    PrivateAudit audit;
    IASIO* asio = initialised(deviceWith("{\"skipBuffersAfterFrames\": {\"frames\": 512, \"buffers\": 3}}"));
    ASSERT_NE(asio, nullptr);
    struct Seen {
        std::uint64_t position = 0, nanoseconds = 0;
        long index = -1;
        std::int32_t first = 0;
    };
    std::vector<Seen> seen(16);
    state.inside = [&](IASIO* a, int k, long index) {
        if (k >= static_cast<int>(seen.size())) return;
        ASIOSamples p{};
        ASIOTimeStamp t{};
        a->getSamplePosition(&p, &t);
        seen[static_cast<std::size_t>(k)] = {framesOf(p), nanosecondsOf(t), index,
                                             static_cast<const std::int32_t*>(state.buffers[0].buffers[index])[0]};
    };
    ASSERT_EQ(buffers(asio, 256), ASE_OK);
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        state.switches = 0;
        ASSERT_EQ(asio->start(), ASE_OK);
        EXPECT_TRUE(switched(static_cast<int>(seen.size())));
        EXPECT_EQ(asio->stop(), ASE_OK);
        for (std::size_t k = 0; k < seen.size(); ++k) {
            SCOPED_TRACE(k);
            const std::uint64_t want = (k < 2 ? k : k + 3) * 256u;
            EXPECT_EQ(seen[k].position, want);
            EXPECT_EQ(seen[k].index, static_cast<long>((want / 256u) & 1u));
            EXPECT_EQ(seen[k].first, asio_test::counter(0, want));
            // The stamps keep the position's pace: 256 frames at 48000 Hz.
            if (k > 0) {
                const double frames =
                    static_cast<double>(seen[k].nanoseconds - seen[k - 1].nanoseconds) * 48000.0 / 1e9;
                EXPECT_NEAR(frames, static_cast<double>(seen[k].position - seen[k - 1].position), 1.0);
            }
        }
    }
    state.inside = nullptr;
    asio->Release();
    EXPECT_TRUE(audit.lines().empty());
}

// stdout (the C runtime's and the process's handle) pointed at a file while
// the object lives.
class CapturedStdout {
  public:
    CapturedStdout() : path_(asio_test::tempFile("kemo-asio-stdout.txt", "")) {
        std::fflush(stdout);
        savedHandle_ = GetStdHandle(STD_OUTPUT_HANDLE);
        savedFd_ = _dup(1);
        file_ = CreateFileA(path_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
        HANDLE forCrt = nullptr;
        DuplicateHandle(GetCurrentProcess(), file_, GetCurrentProcess(), &forCrt, 0, FALSE, DUPLICATE_SAME_ACCESS);
        const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(forCrt), _O_WRONLY | _O_BINARY);
        _dup2(fd, 1);
        _close(fd);
        SetStdHandle(STD_OUTPUT_HANDLE, file_);
    }
    ~CapturedStdout() { restore(); }
    CapturedStdout(const CapturedStdout&) = delete;
    CapturedStdout& operator=(const CapturedStdout&) = delete;
    // Everything written meanwhile.
    std::string text() {
        restore();
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream all;
        all << in.rdbuf();
        return all.str();
    }

  private:
    void restore() {
        if (savedFd_ < 0) return;
        std::fflush(stdout);
        _dup2(savedFd_, 1);
        _close(savedFd_);
        savedFd_ = -1;
        SetStdHandle(STD_OUTPUT_HANDLE, savedHandle_);
        CloseHandle(file_);
    }
    std::string path_;
    HANDLE savedHandle_ = nullptr;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    int savedFd_ = -1;
};

TEST_F(Events, ChatterPrintsNotesOnBothStdouts) {
    PrivateAudit audit;
    for (const bool chatter : {true, false}) {
        SCOPED_TRACE(chatter ? "chatter" : "quiet");
        serve(deviceWith(chatter ? "{\"chatter\": true}" : ""));
        std::string text;
        {
            CapturedStdout captured;
            IASIO* asio = createDriver(0);
            ASSERT_NE(asio, nullptr);
            ASSERT_EQ(asio->init(nullptr), ASIOTrue);
            ASSERT_EQ(buffers(asio, 256), ASE_OK);
            ASSERT_EQ(asio->start(), ASE_OK);
            EXPECT_TRUE(switched(2));
            EXPECT_EQ(asio->stop(), ASE_OK);
            EXPECT_EQ(asio->disposeBuffers(), ASE_OK);
            asio->Release();
            text = captured.text();
        }
        if (!chatter) {
            EXPECT_EQ(text, "");
            continue;
        }
        for (const char* method : {"init", "createBuffers", "start", "stop", "disposeBuffers"}) {
            SCOPED_TRACE(method);
            const std::string note = std::string("KemoVirtualASIO: Strict Device, ") + method;
            EXPECT_NE(text.find(note + "\n"), std::string::npos) << text;
            EXPECT_NE(text.find(note + " (standard output handle)\r\n"), std::string::npos) << text;
        }
    }
    EXPECT_TRUE(audit.lines().empty());
}

// stop wakes the clock at once, also in the middle of a 2^20-frame buffer
// (about 22 s at 48000 Hz); the times are printed for the record.
TEST_F(Events, StopReturnsAtOnceWhateverTheBufferSize) {
    PrivateAudit audit;
    IASIO* asio = initialised(
        deviceWith("{\"bufferSizes\": {\"min\": 64, \"max\": 1048576, \"preferred\": 256, \"granularity\": -1}}"));
    ASSERT_NE(asio, nullptr);
    for (const long frames : {64L, 256L, 1048576L}) {
        SCOPED_TRACE(frames);
        state.switches = 0;
        ASSERT_EQ(buffers(asio, frames), ASE_OK);
        ASSERT_EQ(asio->start(), ASE_OK);
        EXPECT_TRUE(switched(1));
        Sleep(20);
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(asio->stop(), ASE_OK);
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
        std::printf("stop with %ld-frame buffers: %.3f ms\n", frames, ms);
        // Well under the library's 2 s deadline for a stop.
        EXPECT_LT(ms, 500.0);
    }
    asio->Release();
    EXPECT_TRUE(audit.lines().empty());
}

}  // namespace
