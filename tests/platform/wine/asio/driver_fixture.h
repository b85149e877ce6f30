// A host of the virtual ASIO driver alone, through its own COM interface:
// its callbacks (with what a test wants done inside each buffer switch,
// and the messages the driver sends it), and a fixture that registers a
// description of the test's own, makes an initialised instance and its
// buffers, and puts the preset's registration back afterwards.
#pragma once

#include <windows.h>
#include <atomic>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "driver_access.h"

namespace asio_test {

// One device with two inputs and two outputs, its "asio" object as given.
std::string deviceWith(const std::string& asio, const char* signal = "counter");

// Runs fn on a thread of its own and waits for it.
void onAnotherThread(const std::function<void()>& fn, DWORD* id = nullptr);

bool waitFor(const std::function<bool()>& done, int ms);

struct Host {
    std::atomic<int> switches{0};
    std::atomic<int> timeInfoSwitches{0};
    std::atomic<int> resets{0};
    std::atomic<long> resetAtSwitch{-1};
    // Every other message but the two about time info: how many, the last
    // one's selector and value, and the switch count when it came.
    std::atomic<int> messages{0};
    std::atomic<long> messageSelector{0};
    std::atomic<long> messageValue{0};
    std::atomic<long> messageAtSwitch{-1};
    std::atomic<double> rate{0};
    std::atomic<IASIO*> driver{nullptr};
    // Called inside each switch with the switch's count (from 0).
    std::function<void(IASIO*, int, long)> inside;
    ASIOBufferInfo buffers[4]{};
};
// The host state of the running test.
extern Host* host;
extern ASIOCallbacks callbacks;

class DriverFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Registers a description of the test's own and serves it.
    void serve(const std::string& text);
    // An initialised instance of device 0 of `text`.
    IASIO* initialised(const std::string& text);
    // Buffers for input 0 and output 0 (and input 1, output 1 with `four`).
    ASIOError buffers(IASIO* asio, long frames, bool four = false);
    bool switched(int count, int ms = 5000);
    DriverDll dll;
    std::string preset;
    Host state;
};

}  // namespace asio_test
