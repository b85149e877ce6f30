// What one export call costs a host, from one thread, on the virtual
// devices with the manual clock (no audio thread competes): the calls a
// host makes while streams run (a query, a flush, a device lookup, the
// stats line), a start with its abort, and a record opened and closed
// again. The front lock that every export but ASIO_Version and
// ASIO_SetLogging takes is part of each figure.
//   build/release/bench/export_call_bench
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

#include "KemoASIO.h"
#include "KemoASIO_RingBuffer.h"
#include "backend/virtual/virtual_clock.h"

namespace {

// The library started on a virtual Fast Track Ultra, one input record
// attached and its stream started (manual clock: no thread runs it).
class StartedLibrary {
  public:
    StartedLibrary() : storage_(1 << 16) {
        char path[] = "/tmp/kemoasio-bench-XXXXXX";
        const int fd = mkstemp(path);
        const std::string json = R"({"devices": [{"name": "M-Audio USB 2.0 ASIO",
            "inputs": ["Mic/Inst 1", "Mic/Inst 2", "Mic/Inst 3", "Mic/Inst 4", "Line 5", "Line 6",
                       "S/PDIF In L", "S/PDIF In R"],
            "outputs": ["Output 1", "Output 2", "Output 3", "Output 4", "Output 5", "Output 6",
                        "S/PDIF Out L", "S/PDIF Out R"]}]})";
        if (fd < 0 || write(fd, json.data(), json.size()) != static_cast<ssize_t>(json.size())) std::abort();
        close(fd);
        path_ = path;
        setenv("KEMOASIO_VIRTUAL_DRIVERS", path_.c_str(), 1);
        kemo::backend::virtual_clock::useManualClock(true);
        record_.direction = KEMO_DIRECTION_INPUT;
        record_.chans = KEMO_CHANS_ANALOG12;
        RingBuffer_Initialize(&record_.ring, static_cast<int32_t>(storage_.size()), storage_.data());
        if (ASIO_Initialize() != 0) std::abort();
        if (ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_NONE, &record_, &handle_) != 0)
            std::abort();
        if (ASIO_StartStream(handle_) != 0) std::abort();
    }
    ~StartedLibrary() {
        ASIO_Terminate();
        std::remove(path_.c_str());
    }
    Rwbl* handle() { return handle_; }
    Rwbl* record() { return &record_; }

  private:
    std::string path_;
    std::vector<unsigned char> storage_;
    Rwbl record_{};
    Rwbl* handle_ = nullptr;
};

StartedLibrary& library() {
    static StartedLibrary l;
    return l;
}

void BM_StreamActive(benchmark::State& state) {
    Rwbl* h = library().handle();
    for (auto _ : state) benchmark::DoNotOptimize(ASIO_StreamActive(h));
}
BENCHMARK(BM_StreamActive);

void BM_FlushStream(benchmark::State& state) {
    Rwbl* r = library().record();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ASIO_FlushStream(r));
        // The request stays set until a pass clears it; clear it as a pass would.
        r->flushRequest = 0;
    }
}
BENCHMARK(BM_FlushStream);

void BM_FindKemoDevice(benchmark::State& state) {
    library();
    for (auto _ : state) benchmark::DoNotOptimize(ASIO_FindKemoDevice(KEMO_DEVICE_FTU));
}
BENCHMARK(BM_FindKemoDevice);

void BM_ShowStats(benchmark::State& state) {
    library();
    for (auto _ : state) ASIO_ShowStats();
}
BENCHMARK(BM_ShowStats);

void BM_AbortAndStart(benchmark::State& state) {
    Rwbl* h = library().handle();
    for (auto _ : state) {
        benchmark::DoNotOptimize(ASIO_AbortStream(h));
        benchmark::DoNotOptimize(ASIO_StartStream(h));
    }
}
BENCHMARK(BM_AbortAndStart);

// A second record on the open stream: attached and detached again.
void BM_OpenAndCloseARecord(benchmark::State& state) {
    library();
    std::vector<unsigned char> storage(1 << 12);
    Rwbl second{};
    second.direction = KEMO_DIRECTION_INPUT;
    second.chans = KEMO_CHANS_ANALOG34;
    RingBuffer_Initialize(&second.ring, static_cast<int32_t>(storage.size()), storage.data());
    Rwbl* h = nullptr;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_NONE, &second, &h));
        benchmark::DoNotOptimize(ASIO_CloseAudioStream(&second));
    }
}
BENCHMARK(BM_OpenAndCloseARecord);

}  // namespace

BENCHMARK_MAIN();
