/*
 * Plays the host for the virtual ASIO driver: the driver's callbacks write into the Host record of
 * the running test, and the test's thread polls that record. The callbacks take no user pointer,
 * so they reach the record through the global host, which SetUp sets and TearDown clears. A test
 * usually goes through initialised, buffers, start and switched, then stops and releases the
 * instance itself before TearDown closes COM.
 */
#include "driver_fixture.h"

#include <thread>

#include "asio_host.h"

namespace asio_test {

std::string deviceWith(const std::string& asio, const char* signal) {
    return "{\"devices\": [{\"name\": \"Strict Device\", \"inputs\": [\"In 1\", \"In 2\"],"
           " \"outputs\": [\"Out 1\", \"Out 2\"], \"signal\": \"" +
           std::string(signal) + "\"" + (asio.empty() ? std::string() : ", \"asio\": " + asio) + "}]}";
}

// The id is stored before fn runs, so fn can already use it, and the join makes both results
// visible to the caller.
void onAnotherThread(const std::function<void()>& fn, DWORD* id) {
    std::thread t([&] {
        if (id) *id = GetCurrentThreadId();
        fn();
    });
    t.join();
}

// The condition is tested before the time, so even 0 ms gives it one try. The unsigned difference
// survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
bool waitFor(const std::function<bool()>& done, int ms) {
    const DWORD begin = GetTickCount();
    while (!done()) {
        if (GetTickCount() - begin > static_cast<DWORD>(ms)) return false;
        Sleep(2);
    }
    return true;
}

Host* host = nullptr;

namespace {

void runInside(long index) {
    const int k = host->switches.load();
    if (host->inside) host->inside(host->driver.load(), k, index);
    // Raised only after inside has returned, so a test that sees a count of 3 knows that the calls
    // for 0, 1 and 2 are finished.
    ++host->switches;
}
void onSwitch(long index, ASIOBool) { runInside(index); }
ASIOTime* onSwitchTimeInfo(ASIOTime* time, long index, ASIOBool) {
    host->rate = time->timeInfo.sampleRate;
    ++host->timeInfoSwitches;
    runInside(index);
    return nullptr;
}
void onRateChange(ASIOSampleRate) {}
long onMessage(long selector, long value, void*, double*) {
    if (selector == kAsioSelectorSupported) return value == kAsioSupportsTimeInfo || value == kAsioResetRequest ? 1 : 0;
    if (selector == kAsioSupportsTimeInfo) return 1;
    if (selector == kAsioResetRequest) {
        ++host->resets;
        host->resetAtSwitch = host->switches.load();
        return 1;
    }
    host->messageSelector = selector;
    host->messageValue = value;
    host->messageAtSwitch = host->switches.load();
    // Counted last, so whoever sees the new count also finds the selector, value and switch count
    // that belong to it.
    ++host->messages;
    return 1;
}

}  // namespace

ASIOCallbacks callbacks = {onSwitch, onRateChange, onMessage, onSwitchTimeInfo};

void DriverFixture::SetUp() {
    preset = presetPath();
    ASSERT_TRUE(dll.loaded());
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    host = &state;
}

void DriverFixture::TearDown() {
    CoUninitialize();
    useDescription(preset);
    EXPECT_EQ(dll.call("DllRegisterServer"), S_OK);
    host = nullptr;
}

void DriverFixture::serve(const std::string& text) {
    const std::string path = tempFile("kemo-asio-strict.json", text);
    useDescription(path);
    ASSERT_EQ(dll.call("DllRegisterServer"), S_OK) << text;
}

IASIO* DriverFixture::initialised(const std::string& text) {
    serve(text);
    // A failed ASSERT in serve leaves only serve, so the failure has to be checked here before an
    // instance is made.
    if (HasFatalFailure()) return nullptr;
    IASIO* asio = createDriver(0);
    if (asio == nullptr) {
        ADD_FAILURE() << "no instance";
        return nullptr;
    }
    if (asio->init(nullptr) != ASIOTrue) {
        char message[128] = {};
        asio->getErrorMessage(message);
        ADD_FAILURE() << "init: " << message;
        asio->Release();
        return nullptr;
    }
    // Set before the caller can start the driver, because runInside hands this pointer to inside.
    // The caller owns the reference and must release it.
    state.driver = asio;
    return asio;
}

ASIOError DriverFixture::buffers(IASIO* asio, long frames, bool four) {
    // Inputs and outputs alternate, so the first two entries alone already make a pair for channel
    // 0.
    state.buffers[0] = ASIOBufferInfo{ASIOTrue, 0, {nullptr, nullptr}};
    state.buffers[1] = ASIOBufferInfo{ASIOFalse, 0, {nullptr, nullptr}};
    state.buffers[2] = ASIOBufferInfo{ASIOTrue, 1, {nullptr, nullptr}};
    state.buffers[3] = ASIOBufferInfo{ASIOFalse, 1, {nullptr, nullptr}};
    return asio->createBuffers(state.buffers, four ? 4 : 2, frames, &callbacks);
}

bool DriverFixture::switched(int count, int ms) {
    // The count goes on across restarts unless the test zeroes it, so a second run of 8 switches
    // waits for 16.
    return waitFor([&] { return state.switches.load() >= count; }, ms);
}

}  // namespace asio_test
