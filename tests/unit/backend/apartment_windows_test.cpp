// The back-end thread on Windows is a COM single-threaded apartment that
// dispatches its messages while it waits for work, as an apartment thread
// must: ASIO drivers are COM objects of that apartment, and many of them
// post to hidden windows or timers of their own on it.
#include <windows.h>
#include <atomic>
#include <objbase.h>

#include <gtest/gtest.h>

#include "backend/platform/backend_thread.h"
#include "backend/platform/monotonic_clock.h"

namespace kemo::backend::platform {
namespace {

using Outcome = BackendThread::Outcome;

double in(double seconds) { return monotonicSeconds() + seconds; }

class Apartment : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(thread.start(in(30)), BackendThread::Start::Started); }
    void TearDown() override { EXPECT_TRUE(thread.finish(in(30))); }
    BackendThread thread;
};

TEST_F(Apartment, TheThreadIsASingleThreadedApartment) {
    int result = 0;
    // COM is already initialised there, as an STA: asking for the
    // multithreaded apartment is refused, asking for the STA again is
    // counted (S_FALSE) and undone.
    ASSERT_EQ(thread.run([] { return static_cast<int>(CoInitializeEx(nullptr, COINIT_MULTITHREADED)); }, in(30), false,
                         result),
              Outcome::Returned);
    EXPECT_EQ(result, RPC_E_CHANGED_MODE);
    ASSERT_EQ(thread.run(
                  [] {
                      const HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
                      if (SUCCEEDED(hr)) CoUninitialize();
                      return static_cast<int>(hr);
                  },
                  in(30), false, result),
              Outcome::Returned);
    EXPECT_EQ(result, S_FALSE);
}

std::atomic<int> timerFired{0};

void CALLBACK onTimer(HWND, UINT, UINT_PTR id, DWORD) {
    KillTimer(nullptr, id);
    timerFired.fetch_add(1);
}

// A thread timer set by a call fires while the thread waits for the next
// call: its WM_TIMER is dispatched with no call running.
TEST_F(Apartment, MessagesAreDispatchedWhileTheThreadWaits) {
    timerFired = 0;
    int result = 0;
    ASSERT_EQ(thread.run([] { return SetTimer(nullptr, 0, 10, onTimer) != 0 ? 1 : 0; }, in(30), false, result),
              Outcome::Returned);
    ASSERT_EQ(result, 1) << "SetTimer failed";
    const double until = in(10);
    while (timerFired.load() == 0 && monotonicSeconds() < until) Sleep(5);
    EXPECT_EQ(timerFired.load(), 1);
}

}  // namespace
}  // namespace kemo::backend::platform
