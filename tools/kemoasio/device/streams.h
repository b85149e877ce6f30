// The host's side of the stream buffer records: a record with its storage
// for each pair and direction, opened on one device, started, stopped and
// closed in the order the library expects.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KemoASIO.h"
#include "KemoASIO_RingBuffer.h"
#include "base/errors.h"
#include "base/stream_format.h"

namespace kemoasio_tool {

// One Rwbl and the storage behind its ring buffer. Its address is what the
// library holds, so it never moves.
class PairRecord {
  public:
    PairRecord(int direction, int chans, std::string label, int32_t storageBytes);
    PairRecord(const PairRecord&) = delete;
    PairRecord& operator=(const PairRecord&) = delete;

    Rwbl* rwbl() { return &record_; }
    RingBuffer* ring() { return &record_.ring; }
    bool isInput() const { return record_.direction == KEMO_DIRECTION_INPUT; }
    const std::string& label() const { return label_; }  // "mic 1-2", "outputs 3-4"...

  private:
    Rwbl record_{};
    std::vector<unsigned char> storage_;
    std::string label_;
};

// The records attached to one device. Closing happens in the destructor
// (stop first, then each record), so every way out of a command, errors
// included, leaves the library with nothing attached.
class DeviceStream {
  public:
    // deviceRate: the rate the device runs at before the open, for the
    // message of an open refused for its rate; 0 when unknown.
    DeviceStream(std::string deviceName, int src, int dest, double deviceRate);
    ~DeviceStream();
    DeviceStream(const DeviceStream&) = delete;
    DeviceStream& operator=(const DeviceStream&) = delete;

    // A record for one pair; label names it in messages.
    PairRecord& addInput(int chans, const std::string& label);
    PairRecord& addOutput(int chans, const std::string& label);

    // Attach every record. Throws naming the record that was refused.
    void openKnown(int modelId);
    void openGeneric(GenericDeviceSetup setup);

    void start();
    void stop();
    // 1 running, 0 not, -1 back-end error.
    int active();
    // What the library counted of the stream's dropouts, as ASIO_ShowStats
    // says it ("NAME: 2 dropouts, 512 frames lost since the stream was
    // opened"); "" when there were none.
    std::string dropouts();

    std::vector<PairRecord*> inputs();
    std::vector<PairRecord*> outputs();
    const std::string& deviceName() const { return deviceName_; }

  private:
    void attached(PairRecord& record, Rwbl* handle);
    // The error of an open that the library refused, explained when it can be.
    ToolError openFailure(const PairRecord& record, const std::string& function) const;

    std::string deviceName_;
    int src_;
    int dest_;
    double deviceRate_;
    std::vector<std::unique_ptr<PairRecord>> records_;
    std::vector<Rwbl*> attached_;
    GenericDeviceSetup setup_{};
    bool running_ = false;
};

}  // namespace kemoasio_tool
