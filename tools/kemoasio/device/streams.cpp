#include "device/streams.h"

#include <cstdio>

#include "base/errors.h"
#include "device/session.h"

namespace kemoasio_tool {
namespace {

// About 1.4 s of input and 0.7 s of output: room for the host thread to be
// late by far more than its polling period.
constexpr int32_t kInputStorageBytes = int32_t{1} << 19;
constexpr int32_t kOutputStorageBytes = int32_t{1} << 17;

}  // namespace

PairRecord::PairRecord(int direction, int chans, std::string label, int32_t storageBytes)
    : storage_(static_cast<size_t>(storageBytes)), label_(std::move(label)) {
    RingBuffer_Initialize(&record_.ring, storageBytes, storage_.data());
    record_.direction = direction;
    record_.chans = chans;
    record_.flushRequest = 0;
}

DeviceStream::DeviceStream(std::string deviceName, int src, int dest, double deviceRate)
    : deviceName_(std::move(deviceName)), src_(src), dest_(dest), deviceRate_(deviceRate) {}

DeviceStream::~DeviceStream() {
    stop();
    // The last close also closes the device's stream.
    for (Rwbl* handle : attached_) ASIO_CloseAudioStream(handle);
}

PairRecord& DeviceStream::addInput(int chans, const std::string& label) {
    records_.push_back(std::make_unique<PairRecord>(KEMO_DIRECTION_INPUT, chans, label, kInputStorageBytes));
    return *records_.back();
}

PairRecord& DeviceStream::addOutput(int chans, const std::string& label) {
    records_.push_back(std::make_unique<PairRecord>(KEMO_DIRECTION_OUTPUT, chans, label, kOutputStorageBytes));
    return *records_.back();
}

void DeviceStream::attached(PairRecord& record, Rwbl* handle) {
    if (handle == nullptr) throw ToolError("the library attached " + record.label() + " but gave no stream handle");
    attached_.push_back(handle);
}

ToolError DeviceStream::openFailure(const PairRecord& record, const std::string& function) const {
    // A device (or JACK server) at another rate is the common cause, and
    // the back end's error name alone does not say what to do about it.
    // The device's own rate is named when its driver reported one.
    std::string why;
    if (Session::lastLine(function).find("paInvalidSampleRate") != std::string::npos) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "%.0f", deviceRate_);
        why = deviceRate_ > 0 && deviceRate_ != kSampleRate
                  ? std::string(": the device runs at ") + rate + " Hz"
                  : ": the device does not run at " + std::to_string(kSampleRate) + " Hz";
        why += ", and streams run at " + std::to_string(kSampleRate) + " Hz only (set it, or its JACK server, to " +
               std::to_string(kSampleRate) + " Hz)";
    }
    return ToolError("cannot open " + record.label() + " on " + deviceName_ + why + Session::because(function));
}

void DeviceStream::openKnown(int modelId) {
    for (auto& record : records_) {
        Rwbl* handle = nullptr;
        Session::forgetLines();
        if (ASIO_OpenKemoAudioStream(modelId, src_, dest_, record->rwbl(), &handle) != 0)
            throw openFailure(*record, "ASIO_OpenKemoAudioStream");
        attached(*record, handle);
    }
}

void DeviceStream::openGeneric(GenericDeviceSetup setup) {
    setup_ = setup;
    for (auto& record : records_) {
        Rwbl* handle = nullptr;
        Session::forgetLines();
        if (ASIO_OpenGenericAudioStream(&setup_, src_, dest_, record->rwbl(), &handle) != 0)
            throw openFailure(*record, "ASIO_OpenGenericAudioStream");
        attached(*record, handle);
    }
}

void DeviceStream::start() {
    if (attached_.empty()) throw ToolError("nothing to start on " + deviceName_);
    Session::forgetLines();
    if (ASIO_StartStream(attached_.front()) != 0)
        throw ToolError("cannot start the stream of " + deviceName_ + Session::because("ASIO_StartStream"));
    running_ = true;
}

void DeviceStream::stop() {
    if (!running_) return;
    running_ = false;
    ASIO_AbortStream(attached_.front());
}

int DeviceStream::active() { return attached_.empty() ? 0 : ASIO_StreamActive(attached_.front()); }

std::string DeviceStream::dropouts() {
    Session::forgetLines();
    ASIO_ShowStats();
    const std::string prefix = "ASIO_ShowStats: ";
    for (const auto& line : Session::lines("ASIO_ShowStats"))
        if (line.find(" frames lost since the stream was opened") != std::string::npos)
            return line.substr(prefix.size());
    return {};
}

std::vector<PairRecord*> DeviceStream::inputs() {
    std::vector<PairRecord*> list;
    for (auto& r : records_)
        if (r->isInput()) list.push_back(r.get());
    return list;
}

std::vector<PairRecord*> DeviceStream::outputs() {
    std::vector<PairRecord*> list;
    for (auto& r : records_)
        if (!r->isInput()) list.push_back(r.get());
    return list;
}

}  // namespace kemoasio_tool
