// A host that ends without ASIO_Terminate while its stream runs, linked
// against the shared library as hosts are. Its records belong to a static
// object made before the library starts, whose destructor frees them as the
// process exits, and the exit lingers a little after that: a callback pass
// that still wrote into them after the library's exit step would write
// freed memory (AddressSanitizer's builds report it and end the program
// with another status).
//
// Usage: exit_host DEVICE HOW STATUS
//   DEVICE  the name of the device to open (its first input and output pair)
//   HOW     return: returns STATUS from main;
//           thread: a second thread calls exit(STATUS) while the first keeps
//                   calling the library (calls that touch no record);
//           stuck:  prints "stop?" and waits for a line on stdin (the test
//                   makes the driver hang meanwhile), aborts the stream
//                   (the stop misses its deadline and stays stuck in the
//                   back end), then returns STATUS from main.
// Prints "running" once the input arrives and "exiting" just before it ends;
// any failure before that ends it with status 90 and a line on stderr.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KemoASIO.h"
#include "KemoASIO_RingBuffer.h"

namespace {

constexpr int kFailed = 90;

// The rest of a host's exit, after its records are freed (destroyed after
// `records`, made before it): time for the audio threads' passes to come
// round, so that one that still wrote a record would meet freed memory.
struct Linger {
    ~Linger() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }
} linger;

struct Records {
    std::vector<unsigned char> inStorage = std::vector<unsigned char>(1 << 16);
    std::vector<unsigned char> outStorage = std::vector<unsigned char>(1 << 16);
    Rwbl in{};
    Rwbl out{};
};
std::unique_ptr<Records> records;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "exit_host: %s\n", what);
    std::fflush(stderr);
    std::_Exit(kFailed);
}

int findDevice(const char* name) {
    auto info = std::make_unique<GenericDeviceInfo>();
    if (ASIO_GetGenericDeviceInfo(info.get()) != 0) fail("ASIO_GetGenericDeviceInfo failed");
    for (int d = 0; d < info->deviceCount && d < 32; ++d) {
        const GenericDevice& device = info->devices[d];
        if (std::strcmp(device.name, name) == 0 && device.maxInputChannels >= 2 && device.maxOutputChannels >= 2)
            return d;
    }
    fail("no such device");
}

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) fail("usage: exit_host DEVICE return|thread|stuck STATUS");
    const std::string how = argv[2];
    const int status = std::atoi(argv[3]);
    records = std::make_unique<Records>();
    Records& r = *records;
    r.in.direction = KEMO_DIRECTION_INPUT;
    r.in.chans = KEMO_CHANS_ANALOG12;
    r.out.direction = KEMO_DIRECTION_OUTPUT;
    r.out.chans = KEMO_CHANS_ANALOG12;
    RingBuffer_Initialize(&r.in.ring, static_cast<int32_t>(r.inStorage.size()), r.inStorage.data());
    RingBuffer_Initialize(&r.out.ring, static_cast<int32_t>(r.outStorage.size()), r.outStorage.data());

    if (ASIO_Initialize() != 0) fail("ASIO_Initialize failed");
    GenericDeviceSetup setup{};
    setup.deviceNumber = findDevice(argv[1]) + 1;
    std::snprintf(setup.name, sizeof setup.name, "%s", argv[1]);
    setup.micCount = 2;
    setup.micChannels[0] = 1;
    setup.micChannels[1] = 2;
    setup.analogOutCount = 2;
    setup.analogOutChannels[0] = 1;
    setup.analogOutChannels[1] = 2;
    Rwbl* handle = nullptr;
    if (ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &r.in, &handle) != 0 ||
        ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &r.out, &handle) != 0)
        fail("the open failed");
    if (ASIO_StartStream(handle) != 0) fail("the start failed");
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (RingBuffer_GetReadAvailable(&r.in.ring) == 0) {
        if (std::chrono::steady_clock::now() > giveUp) fail("no input arrived");
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    say("running");

    if (how == "thread") {
        std::thread([status] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            say("exiting");
            std::exit(status);
        }).detach();
        // The first thread goes on calling the library until the process
        // ends, with calls that touch no record (the exit frees them).
        for (;;) {
            ASIO_FindKemoDevice(KEMO_DEVICE_FTU);
            ASIO_ShowStats();
        }
    }
    if (how == "stuck") {
        say("stop?");
        char line[16];
        if (std::fgets(line, sizeof line, stdin) == nullptr) fail("no go-ahead on stdin");
        if (ASIO_AbortStream(handle) != -1) fail("the abort did not time out");
    } else if (how != "return") {
        fail("unknown way to exit");
    }
    say("exiting");
    return status;
}
