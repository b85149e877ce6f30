// The COM object a host creates for one device of the virtual ASIO driver,
// its IASIO interface: device k of the description file, as an ASIO host
// sees a real driver. Every device has 48000 Hz as its only rate, buffers
// of 256 frames, 32-bit little-endian samples on every channel and one
// internal clock. Once started, a clock thread of its own calls the host's
// bufferSwitch (or bufferSwitchTimeInfo, when the host says it takes it)
// once per 256 frames, paced at 48000 frames per second; the inputs carry
// the device's signal.
#pragma once

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "asio_sdk.h"
#include "switch_timing.h"
#include "virtual_model/description.h"

namespace kemo::virtual_asio {

inline constexpr long kBufferFrames = 256;
inline constexpr double kRate = 48000.0;

// COM objects are destroyed by their own Release, never through a pointer to
// the interface, so the interface's destructor need not be virtual.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class AsioDriver final : public IASIO {
  public:
    // `clsid` is also the interface the host asks for: ASIO hosts create a
    // driver with its class id as the interface id.
    AsioDriver(int device, REFCLSID clsid);
    AsioDriver(const AsioDriver&) = delete;
    AsioDriver& operator=(const AsioDriver&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    ASIOBool init(void* sysHandle) override;
    void getDriverName(char* name) override;
    long getDriverVersion() override;
    void getErrorMessage(char* text) override;
    ASIOError start() override;
    ASIOError stop() override;
    ASIOError getChannels(long* inputs, long* outputs) override;
    ASIOError getLatencies(long* input, long* output) override;
    ASIOError getBufferSize(long* minimum, long* maximum, long* preferred, long* granularity) override;
    ASIOError canSampleRate(ASIOSampleRate rate) override;
    ASIOError getSampleRate(ASIOSampleRate* rate) override;
    ASIOError setSampleRate(ASIOSampleRate rate) override;
    ASIOError getClockSources(ASIOClockSource* clocks, long* count) override;
    ASIOError setClockSource(long reference) override;
    ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp) override;
    ASIOError getChannelInfo(ASIOChannelInfo* info) override;
    ASIOError createBuffers(ASIOBufferInfo* infos, long count, long frames, ASIOCallbacks* callbacks) override;
    ASIOError disposeBuffers() override;
    ASIOError controlPanel() override;
    ASIOError future(long selector, void* argument) override;
    ASIOError outputReady() override;

  private:
    ~AsioDriver();

    struct Buffer {
        bool input = false;
        int channel = 0;
        std::vector<std::int32_t> halves;  // two halves of kBufferFrames each
        std::int32_t* half(long index) { return halves.data() + index * kBufferFrames; }
    };

    void fail(const char* text) { error_ = text; }
    void runClock();
    void switchBuffers(long index);
    void halt();

    const int device_;
    const CLSID clsid_;
    long references_ = 1;

    bool initialized_ = false;
    virtual_model::Device description_;
    std::string error_;

    // Made by createBuffers, freed by disposeBuffers; the clock only reads
    // and writes the samples.
    std::vector<Buffer> buffers_;
    ASIOCallbacks* callbacks_ = nullptr;
    bool timeInfo_ = false;
    // "loopback": what each device output played in the last switch.
    std::vector<std::int32_t> played_;  // kBufferFrames per device output

    // The clock thread; host thread only.
    std::thread clock_;
    bool running_ = false;
    // Host -> clock thread.
    int stopRequest_ = 0;
    // Clock thread -> host: the first frame of the last buffer switched. Its
    // time stamp is the time that buffer was due, start time plus frames at
    // 48000 per second, so one value keeps position and stamp consistent.
    std::uint64_t position_ = 0;
    std::int64_t startTime_ = 0;  // nanoseconds of the system clock
    // Stepped only by the clock thread while it runs.
    std::uint64_t frames_ = 0;
    SwitchTiming timing_;
};
#pragma GCC diagnostic pop

}  // namespace kemo::virtual_asio
