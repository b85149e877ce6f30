/*
 * Answers a host's ASIO calls from a device description and drives its buffer switches from a
 * clock thread. A successful init loads the device, createBuffers allocates the sample memory, and
 * start launches the clock; the calls that need a loaded device pass through refusal first. Host
 * calls are serialised by a lock that the clock thread doesn't take, so that a stop can wait for
 * that thread while holding it. The two sides signal through atomically accessed requests and
 * positions, and a stop, restart or final release made inside a switch takes effect once the
 * host's callback has returned.
 */
#include "asio_driver.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>

#include "virtual_model/signal.h"
#include "atomic.h"
#include "audit.h"
#include "description_file.h"
#include "module.h"

namespace kemo::virtual_asio {

namespace {

using Clock = std::chrono::steady_clock;

// A steady clock, so changing the system's time of day shifts neither the reported time stamps nor
// the measured durations.
std::int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// ASIO's names hold 31 characters and a terminator.
void copyName(char* to, const std::string& from) {
    const std::size_t n = from.size() < 31 ? from.size() : 31;
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

// Halves are split arithmetically: 0x100000005 gives hi 1 and lo 5.
void split64(std::uint64_t v, unsigned long& hi, unsigned long& lo) {
    hi = static_cast<unsigned long>(v >> 32);
    lo = static_cast<unsigned long>(v & 0xFFFFFFFFu);
}

// True only for the exact value "1". GetEnvironmentVariableA returns 0 for an unset variable, the
// length without terminator for one that fits, and the needed size for a longer one, so "10" (n =
// 2) fails too.
bool auditOnlyWanted() {
    char value[8];
    const DWORD n = GetEnvironmentVariableA(kAuditOnlyVariable, value, sizeof value);
    return n == 1 && value[0] == '1';
}

}  // namespace

// The constructing thread becomes the creating thread against which onCreatorThread compares later
// callers.
AsioDriver::AsioDriver(int device, REFCLSID clsid)
    : device_(device), clsid_(clsid), creatorThread_(GetCurrentThreadId()), auditOnly_(auditOnlyWanted() ? 1 : 0) {
    InitializeCriticalSection(&calls_);
    moduleAddRef();
}

AsioDriver::~AsioDriver() {
    // The clock must have ended before the lock and the buffers go, as its thread uses this object
    // until it is joined.
    halt();
    DeleteCriticalSection(&calls_);
    moduleRelease();
}

// Held for the length of a host call. The clock thread passes without the lock: halt joins that
// thread while its caller holds calls_, so a callback waiting for the lock here would deadlock. A
// critical section can be entered again by its owner, so a host may call back into the driver from
// asioMessage during createBuffers.
AsioDriver::CallGuard::CallGuard(AsioDriver& driver) : held_(driver.clock_.isCurrent() ? nullptr : &driver.calls_) {
    if (held_ != nullptr) EnterCriticalSection(held_);
}

AsioDriver::CallGuard::~CallGuard() {
    if (held_ != nullptr) LeaveCriticalSection(held_);
}

// ---- the contract's gates

bool AsioDriver::onCreatorThread(const char* method, bool alsoInSwitch) {
    const DWORD caller = GetCurrentThreadId();
    if (caller == creatorThread_) return true;
    // insideSwitch_ is the clock thread's own: read only there.
    if (alsoInSwitch && clock_.isCurrent() && insideSwitch_) return true;
    // Loaded atomically because AddRef, Release and QueryInterface come here without the lock
    // while init may be storing a new rule.
    const auto rule = static_cast<OtherThreads>(loadAcquire(otherThreads_));
    if (rule == OtherThreads::Free) return true;
    auditThread(method, caller, creatorThread_);
    // With audit-only on, a call that the Refused rule would turn away is recorded and still
    // carried out.
    return rule == OtherThreads::Recorded || loadAcquire(auditOnly_) != 0;
}

// The common gate of the calls that need a loaded device. The thread is judged first, so a refused
// caller learns nothing of the driver's state. ASE_OK means go on; other results go straight back
// to the host.
ASIOError AsioDriver::refusal(const char* method, bool alsoInSwitch) {
    if (!onCreatorThread(method, alsoInSwitch)) return ASE_InvalidMode;
    if (!initialized_) {
        audit(method, "called before a successful init");
        return ASE_NotPresent;
    }
    // Not on the clock thread: it holds no lock here, and followReset writes followedReset_ and
    // rate_.
    if (!clock_.isCurrent()) followReset();
    return ASE_OK;
}

// The settings after a reset replace the first ones only where the description gives them, so a
// device may change its rates and keep its buffer sizes. Callers must not keep the reference
// across an init, which replaces behaviour_.
const BufferSizes& AsioDriver::bufferSizes() const {
    return followedReset_ && behaviour_.bufferSizesAfterReset ? *behaviour_.bufferSizesAfterReset
                                                              : behaviour_.bufferSizes;
}

const std::vector<double>& AsioDriver::sampleRates() const {
    return followedReset_ && !behaviour_.sampleRatesAfterReset.empty() ? behaviour_.sampleRatesAfterReset
                                                                       : behaviour_.sampleRates;
}

// Turns to the settings after the reset once the request has been sent for this device and file
// stamp. It happens at most once per init, and the rate falls back to the first of the list now in
// force, whatever the host had set before.
void AsioDriver::followReset() {
    if (followedReset_ || behaviour_.resetRequestAfterFrames == 0 ||
        !wasSent(SentMessage::ResetRequest, device_, stamp_))
        return;
    followedReset_ = true;
    rate_ = sampleRates().front();
}

// Writes each note twice, through the C library's stdout and through the Win32 handle, since a
// host may redirect one without the other. It is called only off the clock thread, which must not
// wait for output.
void AsioDriver::note(const char* what) const {
    if (!behaviour_.chatter) return;
    std::printf("KemoVirtualASIO: %s, %s\n", description_.name.c_str(), what);
    std::fflush(stdout);
    char line[160];
    const int length = std::snprintf(line, sizeof line, "KemoVirtualASIO: %s, %s (standard output handle)\r\n",
                                     description_.name.c_str(), what);
    const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (length <= 0 || out == nullptr || out == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    // snprintf returns the length the whole text would have had: for 200 it stored 159 characters
    // and a terminator, so 159 bytes are written.
    const std::size_t bytes =
        static_cast<std::size_t>(length) < sizeof line ? static_cast<std::size_t>(length) : sizeof line - 1;
    WriteFile(out, line, static_cast<DWORD>(bytes), &written, nullptr);
}

// Guards the calls that free or replace buffers. On the clock thread halt can only ask for a stop,
// so the memory would go while the switch still uses it.
bool AsioDriver::outsideSwitch(const char* method) {
    if (!clock_.isCurrent()) return true;
    audit(method, "called from the driver's clock thread, which is using the buffers");
    return false;
}

// ---- IUnknown: recorded on another thread, but always carried out, as
// reference counts must stay true

HRESULT STDMETHODCALLTYPE AsioDriver::QueryInterface(REFIID riid, void** object) {
    // The answer is dropped on purpose: the check is made for its audit record alone.
    static_cast<void>(onCreatorThread("QueryInterface"));
    if (object == nullptr) return E_POINTER;
    // ASIO defines no interface ID of its own; hosts ask for the driver's class ID instead, so
    // that is accepted beside IUnknown.
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, clsid_)) {
        *object = static_cast<IASIO*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE AsioDriver::AddRef() {
    static_cast<void>(onCreatorThread("AddRef"));
    return static_cast<ULONG>(std::atomic_ref<long>(references_).fetch_add(1, std::memory_order_acq_rel) + 1);
}

ULONG STDMETHODCALLTYPE AsioDriver::Release() {
    static_cast<void>(onCreatorThread("Release"));
    // fetch_sub returns the count before the subtraction, hence the extra - 1. Exactly one caller
    // sees zero, so the instance is destroyed once.
    const long left = std::atomic_ref<long>(references_).fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) {
        // From inside a buffer switch: the clock thread cannot wait for
        // itself, so it ends after the switch and destroys the instance.
        if (clock_.isCurrent())
            releasedOnClock_ = true;
        else
            delete this;
    }
    return static_cast<ULONG>(left);
}

// ---- IASIO

ASIOBool AsioDriver::init(void*) {
    const CallGuard guard(*this);
    if (!onCreatorThread("init") || !outsideSwitch("init")) return ASIOFalse;
    // Read again at each init, so a change of the environment takes effect without a new instance.
    storeRelease(auditOnly_, auditOnlyWanted() ? 1 : 0);
    // A driver initialised anew starts from nothing: buffers made for the
    // device as it was would not fit the device read now.
    releaseBuffers();
    // Cleared before the file is read: if any step below fails, later calls answer ASE_NotPresent
    // and error_ holds the reason for getErrorMessage.
    initialized_ = false;
    DescriptionFile file;
    std::string path, problem;
    if (!descriptionPathFor(device_, path, problem) || !loadDescriptionAt(path, file, problem)) {
        error_ = problem;
        return ASIOFalse;
    }
    if (device_ < 0 || static_cast<std::size_t>(device_) >= file.description.devices.size()) {
        error_ = "the description file has no device " + std::to_string(device_);
        return ASIOFalse;
    }
    description_ = file.description.devices[static_cast<std::size_t>(device_)];
    behaviour_ = file.behaviours[static_cast<std::size_t>(device_)];
    // The stamp is part of the key under which sent messages are remembered, so it must be set
    // before followReset asks for them.
    stamp_ = file.stamp;
    followedReset_ = false;
    rate_ = behaviour_.sampleRates.front();
    // A device that asked for its reset in this process reports the
    // settings after it, as a driver keeps what its user chose.
    followReset();
    storeRelease(otherThreads_, static_cast<int>(behaviour_.otherThreads));
    initialized_ = true;
    error_.clear();
    note("init");
    return ASIOTrue;
}

// Works before init too, with a fixed name, as no description is loaded by then.
void AsioDriver::getDriverName(char* name) {
    const CallGuard guard(*this);
    if (!onCreatorThread("getDriverName")) return;
    if (name != nullptr) copyName(name, initialized_ ? description_.name : std::string("KemoVirtualASIO"));
}

long AsioDriver::getDriverVersion() {
    const CallGuard guard(*this);
    if (!onCreatorThread("getDriverVersion")) return 0;
    return 1;
}

// Needs no successful init, because a host asks for this text after init has failed.
void AsioDriver::getErrorMessage(char* text) {
    const CallGuard guard(*this);
    if (!onCreatorThread("getErrorMessage")) return;
    if (text == nullptr) return;
    // The host's buffer holds 124 characters.
    const std::size_t n = error_.size() < 123 ? error_.size() : 123;
    std::memcpy(text, error_.data(), n);
    text[n] = '\0';
}

ASIOError AsioDriver::getChannels(long* inputs, long* outputs) {
    const CallGuard guard(*this);
    if (const ASIOError refused = refusal("getChannels"); refused != ASE_OK) return refused;
    if (inputs) *inputs = static_cast<long>(description_.inputs.size());
    if (outputs) *outputs = static_cast<long>(description_.outputs.size());
    return ASE_OK;
}

// One buffer each way: the buffers made, or the preferred size before.
ASIOError AsioDriver::getLatencies(long* input, long* output) {
    const CallGuard guard(*this);
    if (const ASIOError refused = refusal("getLatencies"); refused != ASE_OK) return refused;
    const long frames = buffers_.empty() ? bufferSizes().preferred : bufferFrames_;
    if (input) *input = frames;
    if (output) *output = frames;
    return ASE_OK;
}

ASIOError AsioDriver::getBufferSize(long* minimum, long* maximum, long* preferred, long* granularity) {
    const CallGuard guard(*this);
    if (const ASIOError refused = refusal("getBufferSize"); refused != ASE_OK) return refused;
    const BufferSizes& sizes = bufferSizes();
    if (minimum) *minimum = sizes.minimum;
    if (maximum) *maximum = sizes.maximum;
    if (preferred) *preferred = sizes.preferred;
    if (granularity) *granularity = sizes.granularity;
    return ASE_OK;
}

// Rates are compared exactly, so 44100 does not match a listed 44100.5. ASE_NoClock is the answer
// for a rate that is not listed.
ASIOError AsioDriver::canSampleRate(ASIOSampleRate rate) {
    const CallGuard guard(*this);
    if (const ASIOError refused = refusal("canSampleRate"); refused != ASE_OK) return refused;
    for (const double r : sampleRates()) {
        if (rate == r) return ASE_OK;
    }
    return ASE_NoClock;
}

ASIOError AsioDriver::getSampleRate(ASIOSampleRate* rate) {
    const CallGuard guard(*this);
    if (const ASIOError refused = refusal("getSampleRate"); refused != ASE_OK) return refused;
    if (rate == nullptr) return ASE_InvalidParameter;
    *rate = rate_;
    return ASE_OK;
}

// An unlisted rate gives ASE_NoClock even while running. A listed one is refused while running
// only if it differs from the current rate; setting the same rate again succeeds.
ASIOError AsioDriver::setSampleRate(ASIOSampleRate rate) {
    const CallGuard guard(*this);
    if (const ASIOError refused = refusal("setSampleRate"); refused != ASE_OK) return refused;
    for (const double r : sampleRates()) {
        if (rate != r) continue;
        // The clock paces at the rate it started with.
        if (running_ && rate != rate_) return ASE_InvalidMode;
        rate_ = rate;
        return ASE_OK;
    }
    return ASE_NoClock;
}

ASIOError AsioDriver::getClockSources(ASIOClockSource* clocks, long* count) {
    const CallGuard guard(*this);
    if (const ASIOError refused = refusal("getClockSources"); refused != ASE_OK) return refused;
    if (clocks == nullptr || count == nullptr) return ASE_InvalidParameter;
    // On entry *count is the room in the host's array, on return the number of entries filled, so
    // at least one entry must fit.
    if (*count < 1) return ASE_InvalidParameter;
    clocks[0].index = 0;
    clocks[0].associatedChannel = -1;
    clocks[0].associatedGroup = -1;
    clocks[0].isCurrentSource = ASIOTrue;
    copyName(clocks[0].name, "Internal");
    *count = 1;
    return ASE_OK;
}

ASIOError AsioDriver::setClockSource(long reference) {
    const CallGuard guard(*this);
    if (const ASIOError refused = refusal("setClockSource"); refused != ASE_OK) return refused;
    return reference == 0 ? ASE_OK : ASE_InvalidParameter;
}

// Reports the first frame of the latest buffer switch and the time belonging to it; it does not
// interpolate between switches. At 48000 Hz, position 48000 is stamped one second after
// startTime_. Allowed from inside a switch, where it agrees with the time info handed to the host.
ASIOError AsioDriver::getSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp) {
    const CallGuard guard(*this);
    if (const ASIOError refused = refusal("getSamplePosition", true); refused != ASE_OK) return refused;
    if (position == nullptr || stamp == nullptr) return ASE_InvalidParameter;
    if (!running_) return ASE_SPNotAdvancing;
    const std::uint64_t frames = loadAcquire(position_);
    split64(frames, position->hi, position->lo);
    split64(static_cast<std::uint64_t>(loadAcquire(startTime_) + framesToNanoseconds(frames)), stamp->hi, stamp->lo);
    return ASE_OK;
}

ASIOError AsioDriver::getChannelInfo(ASIOChannelInfo* info) {
    const CallGuard guard(*this);
    if (const ASIOError refused = refusal("getChannelInfo"); refused != ASE_OK) return refused;
    if (info == nullptr) return ASE_InvalidParameter;
    const auto& names = info->isInput ? description_.inputs : description_.outputs;
    if (info->channel < 0 || static_cast<std::size_t>(info->channel) >= names.size()) return ASE_InvalidParameter;
    info->isActive = ASIOFalse;
    // A channel is active when createBuffers made a buffer for it, whether or not the clock runs.
    // Direction must match as well, since inputs and outputs are both numbered from 0.
    for (const Buffer& b : buffers_) {
        if (b.input == (info->isInput != ASIOFalse) && b.channel == info->channel) info->isActive = ASIOTrue;
    }
    info->channelGroup = 0;
    info->type = asioSampleType(behaviour_.sampleType);
    copyName(info->name, names[static_cast<std::size_t>(info->channel)]);
    return ASE_OK;
}

ASIOError AsioDriver::createBuffers(ASIOBufferInfo* infos, long count, long frames, ASIOCallbacks* callbacks) {
    const CallGuard guard(*this);
    if (const ASIOError refused = refusal("createBuffers"); refused != ASE_OK) return refused;
    if (!outsideSwitch("createBuffers")) return ASE_InvalidMode;
    if (running_) return ASE_InvalidMode;
    if (infos == nullptr || callbacks == nullptr || count <= 0) return ASE_InvalidParameter;
    if (!bufferSizes().takes(frames)) return ASE_InvalidMode;
    // All channels are checked before releaseBuffers, so a call with a bad channel number leaves
    // the existing buffers in place.
    for (long i = 0; i < count; ++i) {
        const auto& names = infos[i].isInput ? description_.inputs : description_.outputs;
        if (infos[i].channelNum < 0 || static_cast<std::size_t>(infos[i].channelNum) >= names.size())
            return ASE_InvalidParameter;
    }
    releaseBuffers();
    // One allocation per channel holds both halves: 256 frames of a 4-byte format make halfBytes
    // 1024, with the second half starting at byte 1024 of 2048.
    const std::size_t halfBytes = static_cast<std::size_t>(frames) * bytesPerSample(behaviour_.sampleType);
    try {
        buffers_.resize(static_cast<std::size_t>(count));
        for (long i = 0; i < count; ++i) {
            Buffer& b = buffers_[static_cast<std::size_t>(i)];
            b.input = infos[i].isInput != ASIOFalse;
            b.channel = static_cast<int>(infos[i].channelNum);
            b.halves.assign(2 * halfBytes, 0);
            infos[i].buffers[0] = b.half(0, halfBytes);
            infos[i].buffers[1] = b.half(1, halfBytes);
        }
        // Sized for all outputs of the device, not just those with buffers, so the loopback can
        // index it by channel number. Allocating here keeps the clock thread free of allocation.
        played_.assign(description_.outputs.size() * static_cast<std::size_t>(frames), 0);
        signal_.assign(static_cast<std::size_t>(frames), 0);
    } catch (const std::bad_alloc&) {
        releaseBuffers();
        return ASE_NoMemory;
    }
    bufferFrames_ = frames;
    // The host's structure is kept by pointer, so it must stay valid until the buffers are
    // released.
    callbacks_ = callbacks;
    // Time info is used only if the description wants it and the host answers 1 twice: that it
    // knows the selector, and that it wants the calls. The result is fixed until the next
    // createBuffers.
    timeInfo_ = behaviour_.timeInfo && callbacks->asioMessage != nullptr &&
                callbacks->asioMessage(kAsioSelectorSupported, kAsioSupportsTimeInfo, nullptr, nullptr) == 1 &&
                callbacks->asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) == 1;
    note("createBuffers");
    return ASE_OK;
}

ASIOError AsioDriver::disposeBuffers() {
    const CallGuard guard(*this);
    if (const ASIOError refused = refusal("disposeBuffers"); refused != ASE_OK) return refused;
    if (!outsideSwitch("disposeBuffers")) return ASE_InvalidMode;
    // Taken before the release empties the list; a second disposeBuffers in a row therefore gets
    // ASE_InvalidMode.
    const bool had = !buffers_.empty();
    releaseBuffers();
    if (had) note("disposeBuffers");
    return had ? ASE_OK : ASE_InvalidMode;
}

// halt comes first because the clock thread reads these vectors and callbacks_. Each caller has
// already turned away the clock thread through outsideSwitch, so halt really waits here. Harmless
// when nothing was allocated.
void AsioDriver::releaseBuffers() {
    halt();
    buffers_.clear();
    buffers_.shrink_to_fit();
    played_.clear();
    signal_.clear();
    bufferFrames_ = 0;
    callbacks_ = nullptr;
}

ASIOError AsioDriver::start() {
    const CallGuard guard(*this);
    if (const ASIOError refused = refusal("start"); refused != ASE_OK) return refused;
    if (callbacks_ == nullptr) {
        audit("start", "called with no buffers created");
        return ASE_InvalidMode;
    }
    if (clock_.isCurrent()) {
        // Inside a switch: a stop asked for there is taken back, and the
        // clock goes on from frame 0 after this switch.
        if (loadAcquire(stopRequest_) != 0) {
            storeRelease(stopRequest_, 0);
            storeRelease(restartRequest_, 1);
            clock_.rearm();
        }
        return ASE_OK;
    }
    if (running_ && loadAcquire(stopRequest_) == 0) return ASE_OK;
    halt();  // a clock that a buffer switch stopped has ended: join it
    // Must follow halt, which sets stopRequest_ itself; left at 1, it would end the new clock
    // before its first switch.
    storeRelease(stopRequest_, 0);
    storeRelease(restartRequest_, 0);
    timing_.prepare();
    // The rate is fixed for the whole run and must be set before the thread starts, as
    // framesToNanoseconds divides by it.
    clockRate_ = rate_;
    countFromZero();
    // Set before the thread exists, since the first switch may come at once and its
    // getSamplePosition must find the driver running.
    running_ = true;
    if (!clock_.start(clockBody, this)) {
        running_ = false;
        return ASE_HWMalfunction;
    }
    note("start");
    return ASE_OK;
}

ASIOError AsioDriver::stop() {
    const CallGuard guard(*this);
    if (const ASIOError refused = refusal("stop"); refused != ASE_OK) return refused;
    halt();
    // Inside a switch the clock has only been asked to stop, and its thread prints nothing.
    if (!clock_.isCurrent()) note("stop");
    return ASE_OK;
}

// Frame 0 from now on: a host thread before the clock starts, or the clock
// thread when a start inside a switch took back a stop.
void AsioDriver::countFromZero() {
    frames_ = 0;
    storeRelease(position_, std::uint64_t{0});
    // Buffers are dropped once per run, so a restart drops them again, unlike the messages of
    // sendOnce, which wasSent remembers beyond a run. Clearing played_ makes the loopback begin
    // with silence.
    skipped_ = false;
    for (auto& v : played_) v = 0;
    storeRelease(startTime_, nowNanoseconds());
}

// Returns once no buffer switch runs. From a buffer switch itself (a host
// stopping from its callback) it only asks: the clock ends after that switch
// and the thread is joined by the next stop, disposeBuffers or Release.
void AsioDriver::halt() {
    if (!clock_.running()) return;
    storeRelease(stopRequest_, 1);
    // The latest call wins: a stop after a start in the same switch cancels the restart that start
    // asked for.
    storeRelease(restartRequest_, 0);
    clock_.wake();
    if (clock_.isCurrent()) return;
    clock_.join();
    // Only after the join, so a stop from inside a switch leaves running_ true until a host thread
    // has waited for the clock.
    running_ = false;
    timing_.flush();
}

ASIOError AsioDriver::controlPanel() {
    const CallGuard guard(*this);
    if (const ASIOError refused = refusal("controlPanel"); refused != ASE_OK) return refused;
    return ASE_NotPresent;
}

ASIOError AsioDriver::future(long, void*) {
    const CallGuard guard(*this);
    if (const ASIOError refused = refusal("future"); refused != ASE_OK) return refused;
    return ASE_InvalidParameter;
}

ASIOError AsioDriver::outputReady() {
    const CallGuard guard(*this);
    if (const ASIOError refused = refusal("outputReady", true); refused != ASE_OK) return refused;
    return behaviour_.outputReady ? ASE_OK : ASE_NotPresent;
}

// Uses the rate of the current run: 256 frames at 48000 Hz give 5333333 ns. Times are computed
// from the total frame count, so the truncation does not add up from buffer to buffer.
std::int64_t AsioDriver::framesToNanoseconds(std::uint64_t frames) const {
    return static_cast<std::int64_t>(static_cast<double>(frames) * 1e9 / clockRate_);
}

// ---- the clock thread: no allocation, no lock, no system call but the clock

void AsioDriver::clockBody(void* self) {
    auto* driver = static_cast<AsioDriver*>(self);
    driver->runClock();
    if (driver->releasedOnClock_) {
        // The host let go of the instance from inside a switch: no one else
        // is left to end it.
        driver->clock_.detach();
        driver->running_ = false;
        driver->timing_.flush();
        delete driver;
    }
}

// One turn is a switch, its follow-up messages and a sleep until the next deadline. Both host
// calls can drop the last reference, so releasedOnClock_ is tested after each of them and the loop
// left at once.
void AsioDriver::runClock() {
    const auto period = std::chrono::nanoseconds(framesToNanoseconds(static_cast<std::uint64_t>(bufferFrames_)));
    auto next = Clock::now();
    long index = 0;
    while (loadAcquire(stopRequest_) == 0) {
        // Tested between whole buffers: with 256 frames and a limit of 1000, the fourth switch
        // (frames_ = 1024) is the last.
        if (behaviour_.silentAfterFrames != 0 && frames_ >= behaviour_.silentAfterFrames) {
            // Stalled: no more switches, and every call answers as before.
            clock_.sleepUntilWoken();
            continue;
        }
        switchBuffers(index);
        if (releasedOnClock_) return;
        // Handled before afterSwitch and without sleeping, so frame 0 switches at once with buffer
        // half 0.
        if (loadAcquire(restartRequest_) != 0) {
            storeRelease(restartRequest_, 0);
            countFromZero();
            next = Clock::now();
            index = 0;
            continue;
        }
        if (!afterSwitch(next, period, index)) return;
        index ^= 1;
        // Deadlines advance from the previous deadline, not from now, so the time a switch takes
        // does not slow the clock.
        next += period;
        // Far behind (a debugger, an overloaded machine): start afresh
        // rather than switch a burst of late buffers.
        const auto now = Clock::now();
        // At 256 frames and 48000 Hz the limit is about 43 ms past the deadline; smaller delays
        // are caught up by switches with little or no sleep.
        if (now - next > 8 * period) next = now;
        if (!clock_.sleepUntil(next)) continue;  // a stop: seen by the loop
    }
}

namespace {

long selectorOf(HostMessage message) {
    switch (message) {
    case HostMessage::BufferSizeChange: return kAsioBufferSizeChange;
    case HostMessage::Resync: return kAsioResyncRequest;
    case HostMessage::LatenciesChanged: return kAsioLatenciesChanged;
    }
    return 0;
}

}  // namespace

// What may follow a switch: the reset request, the single message, then the dropped buffers.
// Returns false when the host released the instance during a message, after which the caller must
// touch nothing more of the run.
bool AsioDriver::afterSwitch(Clock::time_point& next, std::chrono::nanoseconds period, long& index) {
    if (behaviour_.resetRequestAfterFrames != 0)
        sendOnce(SentMessage::ResetRequest, behaviour_.resetRequestAfterFrames, kAsioResetRequest, 0);
    if (releasedOnClock_) return false;
    if (behaviour_.messageAfterFrames != 0)
        sendOnce(SentMessage::HostMessage, behaviour_.messageAfterFrames, selectorOf(behaviour_.message),
                 behaviour_.messageValue);
    if (releasedOnClock_) return false;
    if (behaviour_.skipBuffersAfterFrames != 0 && !skipped_ && frames_ >= behaviour_.skipBuffersAfterFrames) {
        // Dropped buffers: their time passes without a switch, their frames
        // never arrive, the buffer index goes on as if they had switched,
        // and nothing of theirs is played.
        skipped_ = true;
        // With 3 dropped buffers of 256 frames, frames_ grows by 768 and the deadline by three
        // periods. After a switch of half 0 the dropped ones would have been 1, 0, 1; the odd
        // count flips index to 1 and runClock flips it back, so half 0 comes next.
        const long k = behaviour_.skippedBuffers;
        frames_ += static_cast<std::uint64_t>(k) * static_cast<std::uint64_t>(bufferFrames_);
        next += k * period;
        index ^= k & 1;
        for (auto& v : played_) v = 0;
    }
    return true;
}

void AsioDriver::sendOnce(SentMessage message, std::uint64_t after, long selector, long value) {
    // The limit is met at the end of a buffer, so a request after 1000 frames goes out at frame
    // 1024 with 256-frame buffers. A host without asioMessage gets nothing, and nothing is marked
    // as sent.
    if (frames_ < after || callbacks_->asioMessage == nullptr || wasSent(message, device_, stamp_)) return;
    // Marked first: what the host does in answer sees it sent.
    markSent(message, device_, stamp_);
    callbacks_->asioMessage(selector, value, nullptr, nullptr);
}

// Fills the inputs, calls the host, then collects the outputs for the loopback. The inputs read
// played_ before the outputs refill it, so looped sound returns one buffer later.
void AsioDriver::switchBuffers(long index) {
    const std::uint64_t first = frames_;
    const virtual_model::Signal signal = description_.signal;
    const SampleFormat format = behaviour_.sampleType;
    const std::size_t size = bytesPerSample(format);
    const auto frames = static_cast<std::size_t>(bufferFrames_);
    const std::size_t halfBytes = frames * size;
    for (Buffer& b : buffers_) {
        if (!b.input) continue;
        unsigned char* in = b.half(index, halfBytes);
        if (signal == virtual_model::Signal::Loopback) {
            const bool played = static_cast<std::size_t>(b.channel) < description_.outputs.size();
            // played_ holds one run of frames per output: with 256 frames, channel 2 starts at
            // sample 512. An input with no output of the same number receives silence.
            const std::int32_t* from = played_.data() + static_cast<std::size_t>(b.channel) * frames;
            for (std::size_t f = 0; f < frames; ++f) storeSample(format, played ? from[f] : 0, in + f * size);
        } else {
            // Generated from the absolute frame number first, so the signal follows the reported
            // position, including over dropped buffers.
            virtual_model::fillChannel(signal, b.channel, first, signal_.data(), 1, frames);
            for (std::size_t f = 0; f < frames; ++f) storeSample(format, signal_[f], in + f * size);
        }
    }
    // Published before the callback, so getSamplePosition called inside it reports the buffer
    // being switched.
    storeRelease(position_, first);

    const std::int64_t begin = timing_.enabled() ? nowNanoseconds() : 0;
    // Lets onCreatorThread accept getSamplePosition and outputReady on this thread for the length
    // of the callback only; asioMessage calls are made with it false.
    insideSwitch_ = true;
    if (timeInfo_) {
        ASIOTime time{};
        time.timeInfo.speed = 1.0;
        split64(static_cast<std::uint64_t>(loadAcquire(startTime_) + framesToNanoseconds(first)),
                time.timeInfo.systemTime.hi, time.timeInfo.systemTime.lo);
        split64(first, time.timeInfo.samplePosition.hi, time.timeInfo.samplePosition.lo);
        time.timeInfo.sampleRate = clockRate_;
        time.timeInfo.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
        callbacks_->bufferSwitchTimeInfo(&time, index, ASIOFalse);
    } else {
        callbacks_->bufferSwitch(index, ASIOFalse);
    }
    insideSwitch_ = false;
    if (timing_.enabled()) timing_.record(nowNanoseconds() - begin);
    // Released from inside the switch: the buffers are still there (nothing
    // frees them on this thread), but no one plays or reads them any more.
    if (releasedOnClock_) return;

    // Each output with a buffer is written whole; one without stays at the
    // zeros createBuffers and countFromZero left.
    if (signal == virtual_model::Signal::Loopback) {
        for (Buffer& b : buffers_) {
            if (b.input) continue;
            const unsigned char* out = b.half(index, halfBytes);
            std::int32_t* to = played_.data() + static_cast<std::size_t>(b.channel) * frames;
            for (std::size_t f = 0; f < frames; ++f) to[f] = loadSample(format, out + f * size);
        }
    }
    // Advanced last, so it counts finished buffers, which is what afterSwitch and the stall test
    // compare with their limits.
    frames_ = first + frames;
}

}  // namespace kemo::virtual_asio
