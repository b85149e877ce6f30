// Two host threads that break the "one call at a time" rule: both call
// every export in random order, on the same records, with the streams'
// audio threads running, and the log callback calls the library from
// inside now and then. Header-only: the Linux tests and the Windows ASIO
// path's tests (which link the DLL as a host does) share it.
#pragma once

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "KemoASIO.h"

namespace kemo::test::hammer {

// What both threads open and use: initialised records that stay valid until
// the hammer has returned, a generic device, and whether it is also the
// Fast Track Ultra model (so the known-model open applies too).
struct Target {
    std::vector<Rwbl*> records;
    GenericDeviceSetup setup{};
    bool fastTrackUltra = false;
};

struct Outcome {
    int starts = 0;                   // ASIO_Initialize calls that returned 0
    int callsFromCallback = 0;        // exports called from inside the log callback
    int callbackCallsNotRefused = 0;  // of those, the ones that did not fail at once
};

inline std::atomic<int> callsFromCallback{0};
inline std::atomic<int> callbackCallsNotRefused{0};

// Every 16th line or so, one export from inside the callback; it must be refused.
inline void KEMOASIO_CALL callingCallback(const char* line) {
    if (std::strlen(line) % 16 != 0) return;
    ++callsFromCallback;
    if (ASIO_FindKemoDevice(KEMO_DEVICE_FTU) != -1) ++callbackCallsNotRefused;
}

// One thread's share: `calls` exports chosen at random, each with one of the
// records or none; returns how many ASIO_Initialize returned 0.
inline int oneThread(const Target& target, unsigned seed, int calls) {
    std::mt19937 rng(seed);
    auto info = std::make_unique<GenericDeviceInfo>();
    GenericDeviceSetup setup = target.setup;
    int starts = 0;
    for (int i = 0; i < calls; ++i) {
        const std::size_t pick = rng() % (target.records.size() + 1);
        Rwbl* r = pick < target.records.size() ? target.records[pick] : nullptr;
        Rwbl* handle = nullptr;
        const int src = rng() % 2 == 0 ? KEMO_SRC_MIC : KEMO_SRC_LINE;
        const int dest = rng() % 2 == 0 ? KEMO_DEST_ANALOG12 : KEMO_DEST_ANALOG14;
        switch (rng() % 14) {
        case 0: starts += ASIO_Initialize() == 0; break;
        case 1:
            // Rarer than the rest, so that streams get opened between stops.
            if (rng() % 3 == 0) ASIO_Terminate();
            break;
        case 2: ASIO_FindKemoDevice(static_cast<int>(rng() % 7)); break;
        case 3: ASIO_GetGenericDeviceInfo(info.get()); break;
        case 4:
            if (r != nullptr && target.fastTrackUltra) ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, src, dest, r, &handle);
            break;
        case 5:
            if (r != nullptr) ASIO_OpenGenericAudioStream(&setup, src, dest, r, &handle);
            break;
        case 6: ASIO_StartStream(r); break;
        case 7: ASIO_AbortStream(r); break;
        case 8: ASIO_StreamActive(r); break;
        case 9: ASIO_FlushStream(r); break;
        case 10: ASIO_CloseAudioStream(r); break;
        case 11: ASIO_ShowStats(); break;
        case 12: ASIO_SetLogging(rng() % 4 != 0, callingCallback); break;
        default: EXPECT_STREQ(ASIO_Version(), "2.36.0.3"); break;
        }
    }
    return starts;
}

// Both threads at once, `callsEach` calls each; logging is off afterwards
// and the library left as the race left it.
inline Outcome fromTwoThreads(const Target& target, int callsEach) {
    callsFromCallback = 0;
    callbackCallsNotRefused = 0;
    Outcome outcome;
    int second = 0;
    std::thread other([&] { second = oneThread(target, 2, callsEach); });
    outcome.starts = oneThread(target, 1, callsEach);
    other.join();
    outcome.starts += second;
    ASIO_SetLogging(0, nullptr);
    outcome.callsFromCallback = callsFromCallback.load();
    outcome.callbackCallsNotRefused = callbackCallsNotRefused.load();
    return outcome;
}

// What every race must show: it reached the library's starts, and every
// call from inside the callback was refused.
inline void expectSoundRace(const Outcome& o) {
    std::printf("%d starts; %d calls from inside the log callback\n", o.starts, o.callsFromCallback);
    EXPECT_GT(o.starts, 10) << "too few starts for the race to mean much";
    EXPECT_GT(o.callsFromCallback, 0);
    EXPECT_EQ(o.callbackCallsNotRefused, 0) << "a call from inside the log callback was not refused";
}

}  // namespace kemo::test::hammer
