// The transfer callback on a real audio thread makes no allocation, free,
// mutex lock or system call: the back end's stream is opened with a wrapper
// that marks the thread as inside the callback (rt_interposer.h) around
// each call of the library's transferCallback on a routing block with all
// eight records attached, while the host keeps those records moving and
// asks for flushes. On the virtual drivers' clock thread and on
// PortAudio's JACK thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/syscall.h>
#include <thread>
#include <time.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "KemoASIO.h"
#include "KemoASIO_RingBuffer.h"
#include "audio/io_info.h"
#include "audio/transfer_callback.h"
#include "backend/backend.h"
#include "rt_interposer.h"
#include "support/jack_server_fixture.h"
#include "support/stop_library.h"
#include "support/test_env.h"

namespace kemo::test {
namespace {

using namespace std::chrono_literals;

void printCounts(const char* where, const rt::Counts& c) {
    std::printf("%s: %ld allocations, %ld frees, %ld mutex locks, %ld system calls\n", where, c.allocations, c.frees,
                c.locks, c.systemCalls);
}

// The interposer must see each kind, or a 0 below would prove nothing.
TEST(Interposer, CountsEachKindInsideOnly) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::mutex m;
    rt::reset();
    {
        rt::Inside inside;
        void* volatile p = std::malloc(24);
        std::free(p);
        void* volatile q = ::operator new(16);
        ::operator delete(q);
        m.lock();
        m.unlock();
        const timespec shortest{0, 1000};
        nanosleep(&shortest, nullptr);
        syscall(SYS_getpid);
        char byte = 'x';
        EXPECT_EQ(write(fds[1], &byte, 1), 1);
        EXPECT_EQ(read(fds[0], &byte, 1), 1);
        pollfd pf{fds[0], POLLIN, 0};
        poll(&pf, 1, 0);
    }
    const rt::Counts c = rt::counts();
    EXPECT_EQ(c.allocations, 2);
    EXPECT_EQ(c.frees, 2);
    EXPECT_EQ(c.locks, 1);
    EXPECT_EQ(c.systemCalls, 5);
    // Outside, nothing is counted.
    void* volatile p = std::malloc(24);
    std::free(p);
    m.lock();
    m.unlock();
    EXPECT_EQ(rt::counts().allocations, 2);
    EXPECT_EQ(rt::counts().locks, 1);
    close(fds[0]);
    close(fds[1]);
}

// A routing block with a record in every slot, and the host's end of them.
struct Run {
    audio::IoInfo io{};
    std::vector<std::unique_ptr<Rwbl>> records;
    std::vector<std::vector<unsigned char>> storage;
    std::atomic<int> calls{0};

    Run() {
        for (int k = 0; k < 8; ++k) {
            auto r = std::make_unique<Rwbl>();
            storage.emplace_back(1 << 14);
            RingBuffer_Initialize(&r->ring, 1 << 14, storage.back().data());
            r->direction = k < 4 ? KEMO_DIRECTION_INPUT : KEMO_DIRECTION_OUTPUT;
            r->chans = k % 4;
            audio::publishSlot(k < 4 ? io.inStreams[k] : io.outStreams[k - 4], r.get());
            records.push_back(std::move(r));
        }
        io.inChannels = 8;
        io.outChannels = 8;
    }

    static int callback(const void* in, void* out, unsigned long frames, const PaStreamCallbackTimeInfo* time,
                        PaStreamCallbackFlags flags, void* user) {
        auto& run = *static_cast<Run*>(user);
        int result = 0;
        {
            rt::Inside inside;
            result = audio::transferCallback(in, out, frames, time, flags, &run.io);
        }
        run.calls.fetch_add(1, std::memory_order_relaxed);
        return result;
    }

    // The host's side for `seconds`: outputs topped up, inputs drained, and
    // now and then a flush of one record (its index left alone until the
    // callback has honoured it).
    void host(std::chrono::milliseconds duration) {
        std::vector<unsigned char> chunk(1 << 13, 0x5a);
        const auto end = std::chrono::steady_clock::now() + duration;
        for (int round = 0; std::chrono::steady_clock::now() < end; ++round) {
            for (std::size_t k = 0; k < records.size(); ++k) {
                Rwbl& r = *records[k];
                std::atomic_ref<int32_t> flush(r.flushRequest);
                if (flush.load(std::memory_order_acquire) != 0) continue;
                if (round % 50 == 7 && k == static_cast<std::size_t>(round / 50) % records.size()) {
                    flush.store(1, std::memory_order_release);
                    continue;
                }
                if (r.direction == KEMO_DIRECTION_INPUT)
                    RingBuffer_Read(&r.ring, chunk.data(), static_cast<int32_t>(chunk.size()));
                else
                    RingBuffer_Write(&r.ring, chunk.data(), static_cast<int32_t>(chunk.size()));
            }
            std::this_thread::sleep_for(2ms);
        }
    }
};

void runStream(PaDeviceIndex device, const char* where) {
    Run run;
    const double latency = backend::deviceInfo(device)->defaultLowInputLatency;
    PaStreamParameters in{device, 8, paInt32, latency, nullptr};
    PaStreamParameters out{device, 8, paInt16, latency, nullptr};
    PaStream* s = nullptr;
    ASSERT_EQ(backend::openStream(&s, &in, &out, 48000, 256, paClipOff, &Run::callback, &run), paNoError);
    rt::reset();
    ASSERT_EQ(backend::startStream(s), paNoError);
    run.host(1500ms);
    EXPECT_EQ(backend::abortStream(s), paNoError);
    const rt::Counts c = rt::counts();
    EXPECT_EQ(backend::closeStream(s), paNoError);
    printCounts(where, c);
    std::printf("%s: %d callbacks\n", where, run.calls.load());
    EXPECT_GE(run.calls.load(), 100) << "the stream hardly ran";
    EXPECT_EQ(c.allocations, 0);
    EXPECT_EQ(c.frees, 0);
    EXPECT_EQ(c.locks, 0);
    EXPECT_EQ(c.systemCalls, 0);
}

class RealTimeSafety : public ::testing::Test {
  protected:
    void TearDown() override {
        drainBackEnd();
        env_.reset();
    }
    std::unique_ptr<TempFile> file_;
    std::unique_ptr<ScopedEnv> env_;
};

TEST_F(RealTimeSafety, VirtualDriverClockThread) {
    file_ = std::make_unique<TempFile>(R"({"devices": [{"name": "Eight by eight",
        "inputs": ["1", "2", "3", "4", "5", "6", "7", "8"], "outputs": ["1", "2", "3", "4", "5", "6", "7", "8"]}]})");
    env_ = std::make_unique<ScopedEnv>("KEMOASIO_VIRTUAL_DRIVERS", file_->path());
    ASSERT_EQ(backend::initialize(), paNoError);
    runStream(0, "virtual drivers");
}

TEST_F(RealTimeSafety, PortAudioJackThread) {
    env_ = std::make_unique<ScopedEnv>("KEMOASIO_VIRTUAL_DRIVERS", std::nullopt);
    std::string why;
    const PaDeviceIndex device =
        startWithJackDevice([] { return backend::initialize() == paNoError; }, [] { backend::terminate(); }, why);
    ASSERT_NE(device, paNoDevice) << why;
    runStream(device, "PortAudio on JACK");
}

}  // namespace
}  // namespace kemo::test
