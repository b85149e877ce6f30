#include "asio_driver.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <new>

#include "description_file.h"
#include "module.h"
#include "virtual_model/signal.h"

namespace kemo::virtual_asio {

namespace {

using Clock = std::chrono::steady_clock;

std::int64_t nowNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// The clock thread and the host's threads share position_ and stopRequest_
// through these only.
template <typename T>
T loadAcquire(T& value) {
    return std::atomic_ref<T>(value).load(std::memory_order_acquire);
}
template <typename T>
void storeRelease(T& value, T v) {
    std::atomic_ref<T>(value).store(v, std::memory_order_release);
}

// ASIO's names hold 31 characters and a terminator.
void copyName(char* to, const std::string& from) {
    const std::size_t n = from.size() < 31 ? from.size() : 31;
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

void split64(std::uint64_t v, unsigned long& hi, unsigned long& lo) {
    hi = static_cast<unsigned long>(v >> 32);
    lo = static_cast<unsigned long>(v & 0xFFFFFFFFu);
}

constexpr std::int64_t framesToNanoseconds(std::uint64_t frames) {
    return static_cast<std::int64_t>(frames * 1000000000ull / 48000ull);
}

}  // namespace

AsioDriver::AsioDriver(int device, REFCLSID clsid) : device_(device), clsid_(clsid) { moduleAddRef(); }

AsioDriver::~AsioDriver() {
    halt();
    moduleRelease();
}

HRESULT STDMETHODCALLTYPE AsioDriver::QueryInterface(REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, clsid_)) {
        *object = static_cast<IASIO*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE AsioDriver::AddRef() {
    return static_cast<ULONG>(std::atomic_ref<long>(references_).fetch_add(1, std::memory_order_acq_rel) + 1);
}

ULONG STDMETHODCALLTYPE AsioDriver::Release() {
    const long left = std::atomic_ref<long>(references_).fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

ASIOBool AsioDriver::init(void*) {
    virtual_model::Description description;
    std::string problem;
    if (!loadDescriptionFile(description, problem)) {
        error_ = problem;
        initialized_ = false;
        return ASIOFalse;
    }
    if (device_ < 0 || static_cast<std::size_t>(device_) >= description.devices.size()) {
        error_ = "the description file has no device " + std::to_string(device_);
        initialized_ = false;
        return ASIOFalse;
    }
    description_ = description.devices[static_cast<std::size_t>(device_)];
    initialized_ = true;
    error_.clear();
    return ASIOTrue;
}

void AsioDriver::getDriverName(char* name) {
    if (name != nullptr) copyName(name, initialized_ ? description_.name : std::string("KemoVirtualASIO"));
}

long AsioDriver::getDriverVersion() { return 1; }

void AsioDriver::getErrorMessage(char* text) {
    if (text == nullptr) return;
    // The host's buffer holds 124 characters.
    const std::size_t n = error_.size() < 123 ? error_.size() : 123;
    std::memcpy(text, error_.data(), n);
    text[n] = '\0';
}

ASIOError AsioDriver::getChannels(long* inputs, long* outputs) {
    if (!initialized_) return ASE_NotPresent;
    if (inputs) *inputs = static_cast<long>(description_.inputs.size());
    if (outputs) *outputs = static_cast<long>(description_.outputs.size());
    return ASE_OK;
}

ASIOError AsioDriver::getLatencies(long* input, long* output) {
    if (!initialized_) return ASE_NotPresent;
    if (input) *input = kBufferFrames;
    if (output) *output = kBufferFrames;
    return ASE_OK;
}

ASIOError AsioDriver::getBufferSize(long* minimum, long* maximum, long* preferred, long* granularity) {
    if (!initialized_) return ASE_NotPresent;
    if (minimum) *minimum = kBufferFrames;
    if (maximum) *maximum = kBufferFrames;
    if (preferred) *preferred = kBufferFrames;
    if (granularity) *granularity = 0;
    return ASE_OK;
}

ASIOError AsioDriver::canSampleRate(ASIOSampleRate rate) {
    if (!initialized_) return ASE_NotPresent;
    return rate == kRate ? ASE_OK : ASE_NoClock;
}

ASIOError AsioDriver::getSampleRate(ASIOSampleRate* rate) {
    if (!initialized_) return ASE_NotPresent;
    if (rate == nullptr) return ASE_InvalidParameter;
    *rate = kRate;
    return ASE_OK;
}

ASIOError AsioDriver::setSampleRate(ASIOSampleRate rate) {
    if (!initialized_) return ASE_NotPresent;
    return rate == kRate ? ASE_OK : ASE_NoClock;
}

ASIOError AsioDriver::getClockSources(ASIOClockSource* clocks, long* count) {
    if (clocks == nullptr || count == nullptr) return ASE_InvalidParameter;
    if (*count < 1) return ASE_InvalidParameter;
    clocks[0].index = 0;
    clocks[0].associatedChannel = -1;
    clocks[0].associatedGroup = -1;
    clocks[0].isCurrentSource = ASIOTrue;
    copyName(clocks[0].name, "Internal");
    *count = 1;
    return ASE_OK;
}

ASIOError AsioDriver::setClockSource(long reference) { return reference == 0 ? ASE_OK : ASE_InvalidParameter; }

ASIOError AsioDriver::getSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp) {
    if (position == nullptr || stamp == nullptr) return ASE_InvalidParameter;
    if (!running_) return ASE_SPNotAdvancing;
    const std::uint64_t frames = loadAcquire(position_);
    split64(frames, position->hi, position->lo);
    split64(static_cast<std::uint64_t>(startTime_ + framesToNanoseconds(frames)), stamp->hi, stamp->lo);
    return ASE_OK;
}

ASIOError AsioDriver::getChannelInfo(ASIOChannelInfo* info) {
    if (!initialized_) return ASE_NotPresent;
    if (info == nullptr) return ASE_InvalidParameter;
    const auto& names = info->isInput ? description_.inputs : description_.outputs;
    if (info->channel < 0 || static_cast<std::size_t>(info->channel) >= names.size()) return ASE_InvalidParameter;
    info->isActive = ASIOFalse;
    for (const Buffer& b : buffers_) {
        if (b.input == (info->isInput != ASIOFalse) && b.channel == info->channel) info->isActive = ASIOTrue;
    }
    info->channelGroup = 0;
    info->type = ASIOSTInt32LSB;
    copyName(info->name, names[static_cast<std::size_t>(info->channel)]);
    return ASE_OK;
}

ASIOError AsioDriver::createBuffers(ASIOBufferInfo* infos, long count, long frames, ASIOCallbacks* callbacks) {
    if (!initialized_) return ASE_NotPresent;
    if (running_) return ASE_InvalidMode;
    if (infos == nullptr || callbacks == nullptr || count <= 0) return ASE_InvalidParameter;
    if (frames != kBufferFrames) return ASE_InvalidMode;
    for (long i = 0; i < count; ++i) {
        const auto& names = infos[i].isInput ? description_.inputs : description_.outputs;
        if (infos[i].channelNum < 0 || static_cast<std::size_t>(infos[i].channelNum) >= names.size())
            return ASE_InvalidParameter;
    }
    static_cast<void>(disposeBuffers());
    try {
        buffers_.resize(static_cast<std::size_t>(count));
        for (long i = 0; i < count; ++i) {
            Buffer& b = buffers_[static_cast<std::size_t>(i)];
            b.input = infos[i].isInput != ASIOFalse;
            b.channel = static_cast<int>(infos[i].channelNum);
            b.halves.assign(2 * kBufferFrames, 0);
            infos[i].buffers[0] = b.half(0);
            infos[i].buffers[1] = b.half(1);
        }
        played_.assign(description_.outputs.size() * kBufferFrames, 0);
    } catch (const std::bad_alloc&) {
        buffers_.clear();
        played_.clear();
        return ASE_NoMemory;
    }
    callbacks_ = callbacks;
    timeInfo_ = callbacks->asioMessage != nullptr &&
                callbacks->asioMessage(kAsioSelectorSupported, kAsioSupportsTimeInfo, nullptr, nullptr) == 1 &&
                callbacks->asioMessage(kAsioSupportsTimeInfo, 0, nullptr, nullptr) == 1;
    return ASE_OK;
}

ASIOError AsioDriver::disposeBuffers() {
    halt();
    const bool had = !buffers_.empty();
    buffers_.clear();
    buffers_.shrink_to_fit();
    played_.clear();
    callbacks_ = nullptr;
    return had ? ASE_OK : ASE_InvalidMode;
}

ASIOError AsioDriver::start() {
    if (!initialized_ || callbacks_ == nullptr) return ASE_NotPresent;
    if (running_ && loadAcquire(stopRequest_) == 0) return ASE_OK;
    halt();  // a clock that a buffer switch stopped has ended: join it
    frames_ = 0;
    storeRelease(position_, std::uint64_t{0});
    storeRelease(stopRequest_, 0);
    for (auto& v : played_) v = 0;
    timing_.prepare();
    startTime_ = nowNanoseconds();
    try {
        clock_ = std::thread([this] { runClock(); });
    } catch (...) {
        return ASE_HWMalfunction;
    }
    running_ = true;
    return ASE_OK;
}

ASIOError AsioDriver::stop() {
    if (!initialized_) return ASE_NotPresent;
    halt();
    return ASE_OK;
}

// Returns once no buffer switch runs. From a buffer switch itself (a host
// stopping from its callback) it only asks: the clock ends after that switch
// and the thread is joined by the next stop, disposeBuffers or Release.
void AsioDriver::halt() {
    if (!clock_.joinable()) return;
    storeRelease(stopRequest_, 1);
    if (clock_.get_id() == std::this_thread::get_id()) return;
    clock_.join();
    running_ = false;
    timing_.flush();
}

ASIOError AsioDriver::controlPanel() { return ASE_NotPresent; }
ASIOError AsioDriver::future(long, void*) { return ASE_InvalidParameter; }
ASIOError AsioDriver::outputReady() { return ASE_NotPresent; }

// ---- the clock thread: no allocation, no lock, no system call but the clock

void AsioDriver::runClock() {
    const auto period = std::chrono::nanoseconds(framesToNanoseconds(kBufferFrames));
    auto next = Clock::now();
    long index = 0;
    while (loadAcquire(stopRequest_) == 0) {
        switchBuffers(index);
        index ^= 1;
        next += period;
        // Far behind (a debugger, an overloaded machine): start afresh
        // rather than switch a burst of late buffers.
        const auto now = Clock::now();
        if (now - next > 8 * period) next = now;
        std::this_thread::sleep_until(next);
    }
}

void AsioDriver::switchBuffers(long index) {
    const std::uint64_t first = frames_;
    const virtual_model::Signal signal = description_.signal;
    for (Buffer& b : buffers_) {
        if (!b.input) continue;
        std::int32_t* in = b.half(index);
        if (signal == virtual_model::Signal::Loopback) {
            const bool played = static_cast<std::size_t>(b.channel) < description_.outputs.size();
            const std::int32_t* from = played_.data() + static_cast<std::size_t>(b.channel) * kBufferFrames;
            for (long f = 0; f < kBufferFrames; ++f) in[f] = played ? from[f] : 0;
        } else {
            virtual_model::fillChannel(signal, b.channel, first, in, 1, kBufferFrames);
        }
    }
    storeRelease(position_, first);

    const std::int64_t begin = timing_.enabled() ? nowNanoseconds() : 0;
    if (timeInfo_) {
        ASIOTime time{};
        time.timeInfo.speed = 1.0;
        split64(static_cast<std::uint64_t>(startTime_ + framesToNanoseconds(first)), time.timeInfo.systemTime.hi,
                time.timeInfo.systemTime.lo);
        split64(first, time.timeInfo.samplePosition.hi, time.timeInfo.samplePosition.lo);
        time.timeInfo.sampleRate = kRate;
        time.timeInfo.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
        callbacks_->bufferSwitchTimeInfo(&time, index, ASIOFalse);
    } else {
        callbacks_->bufferSwitch(index, ASIOFalse);
    }
    if (timing_.enabled()) timing_.record(nowNanoseconds() - begin);

    if (signal == virtual_model::Signal::Loopback) {
        for (auto& v : played_) v = 0;
        for (Buffer& b : buffers_) {
            if (b.input) continue;
            std::memcpy(played_.data() + static_cast<std::size_t>(b.channel) * kBufferFrames, b.half(index),
                        kBufferFrames * sizeof(std::int32_t));
        }
    }
    frames_ = first + kBufferFrames;
}

}  // namespace kemo::virtual_asio
