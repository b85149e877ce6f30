// One instance of the virtual ASIO driver: device k of the description
// file, as an ASIO host sees a real driver, and as strict as one. By
// default a device has 48000 Hz as its only rate, buffers of 256 frames,
// 32-bit little-endian samples on every channel and one internal clock; the
// device's "asio" object (asio_behaviour.h) changes each of these. Once
// started, a clock thread of its own calls the host's bufferSwitch (or
// bufferSwitchTimeInfo, when the host says it takes it) once per buffer,
// paced at the sample rate; the inputs carry the device's signal, stored in
// the device's sample type.
//
// A call on another thread than the one that created the instance
// (getSamplePosition and outputReady from inside a buffer switch count as
// the creating thread) is recorded (audit.h) and carried out; a device with
// "threadAffine": true refuses it, as strict drivers do, unless
// KEMOASIO_ASIO_AUDIT_ONLY=1 is in the environment (hosts that are known to
// break the rule and are being watched rather than stopped); "threadAffine":
// false neither refuses nor records it. Calls from host threads are carried
// out one at a time. Before a successful init only the names answer; what
// the instance refuses it records.
#pragma once

#include <windows.h>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "virtual_model/description.h"
#include "asio_behaviour.h"
#include "asio_sdk.h"
#include "clock_thread.h"
#include "sent_messages.h"
#include "switch_timing.h"

namespace kemo::virtual_asio {

inline constexpr const char* kAuditOnlyVariable = "KEMOASIO_ASIO_AUDIT_ONLY";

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
        std::vector<unsigned char> halves;  // two halves of `halfBytes` each
        unsigned char* half(long index, std::size_t halfBytes) {
            return halves.data() + static_cast<std::size_t>(index) * halfBytes;
        }
    };

    // One host call at a time (see calls_).
    class CallGuard {
      public:
        explicit CallGuard(AsioDriver& driver);
        ~CallGuard();
        CallGuard(const CallGuard&) = delete;
        CallGuard& operator=(const CallGuard&) = delete;

      private:
        CRITICAL_SECTION* held_;
    };

    // The contract's gates. Each records what it refuses.
    // Whether the caller may go on: on the creating thread (or inside a
    // buffer switch, when `alsoInSwitch`), the check off, or audit only.
    bool onCreatorThread(const char* method, bool alsoInSwitch = false);
    // ASE_OK, or what the call answers: ASE_InvalidMode on another thread,
    // ASE_NotPresent before a successful init.
    ASIOError refusal(const char* method, bool alsoInSwitch = false);
    // Freeing what a running switch uses cannot be done from inside it.
    bool outsideSwitch(const char* method);

    // The settings the device reports now: those after the reset once it has
    // sent its reset request (sent_messages.h), else those of the file.
    const BufferSizes& bufferSizes() const;
    const std::vector<double>& sampleRates() const;
    // Host threads: takes the settings after the reset once it has been
    // sent (the rate becomes the first of the rates after it).
    void followReset();
    // "chatter": one note on the C runtime's stdout and one on the process's
    // standard output handle, as a driver that prints would leave.
    void note(const char* what) const;

    static void clockBody(void* self);
    void runClock();
    // Clock thread, after each switch: the messages and the dropped buffers
    // the behaviour asks for once they are due. False when the host
    // released the instance from inside a message.
    bool afterSwitch(std::chrono::steady_clock::time_point& next, std::chrono::nanoseconds period, long& index);
    // Calls the host's asioMessage once per process and description.
    void sendOnce(SentMessage message, std::uint64_t after, long selector, long value);
    void switchBuffers(long index);
    void halt();
    // Counts the frames, the position and its time from 0 again, with no
    // reset request sent and nothing played yet.
    void countFromZero();
    void releaseBuffers();
    std::int64_t framesToNanoseconds(std::uint64_t frames) const;

    const int device_;
    const CLSID clsid_;
    const DWORD creatorThread_;
    long references_ = 1;
    // Read by any thread that calls; written by init. An OtherThreads.
    int otherThreads_ = static_cast<int>(OtherThreads::Recorded);
    int auditOnly_ = 0;
    // Held by a host thread through each call (calls from any thread are
    // carried out); the clock thread takes it never, so a call from inside
    // a switch cannot wait for a host thread that is waiting for the clock.
    CRITICAL_SECTION calls_;

    bool initialized_ = false;
    virtual_model::Device description_;
    AsioBehaviour behaviour_;
    // The description's stamp, under which the one-shot messages count.
    std::uint64_t stamp_ = 0;
    // The settings after the reset taken (host threads).
    bool followedReset_ = false;
    double rate_ = 48000.0;
    // The rate the clock paces at: rate_ at start, fixed while it runs.
    double clockRate_ = 48000.0;
    std::string error_;

    // Made by createBuffers, freed by disposeBuffers; the clock only reads
    // and writes the samples.
    std::vector<Buffer> buffers_;
    long bufferFrames_ = 0;
    ASIOCallbacks* callbacks_ = nullptr;
    bool timeInfo_ = false;
    // "loopback": what each device output played in the last switch, as
    // 32-bit values.
    std::vector<std::int32_t> played_;  // bufferFrames_ per device output
    // One channel of the signal before it is stored in the sample type.
    std::vector<std::int32_t> signal_;  // bufferFrames_

    // The clock thread; started and joined on host threads.
    ClockThread clock_;
    bool running_ = false;
    // Host -> clock thread.
    int stopRequest_ = 0;
    // A start inside the switch that asked the clock to stop: it goes on,
    // counting from frame 0 again.
    int restartRequest_ = 0;
    // Clock thread only: inside the host's buffer switch; the last reference
    // was released on the clock thread (which then destroys the instance);
    // the buffers of "skipBuffersAfterFrames" dropped in this run.
    bool insideSwitch_ = false;
    bool releasedOnClock_ = false;
    bool skipped_ = false;
    // Clock thread -> host: the first frame of the last buffer switched. Its
    // time stamp is the time that buffer was due, start time plus frames at
    // the sample rate, so one value keeps position and stamp consistent.
    std::uint64_t position_ = 0;
    std::int64_t startTime_ = 0;  // nanoseconds of the system clock
    // Stepped only by the clock thread while it runs.
    std::uint64_t frames_ = 0;
    SwitchTiming timing_;
};
#pragma GCC diagnostic pop

}  // namespace kemo::virtual_asio
