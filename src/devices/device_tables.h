// The library's fixed device tables: the known-model table, the generic
// table, and the list of device names the back end reported.
#pragma once
#include <cstdint>

#include <portaudio.h>

#include "base/constants.h"
#include "audio/io_info.h"

namespace kemo::devices {

using audio::IoInfo;
using base::kSelectorCount;
using base::kTableSize;

inline constexpr int kDeviceNameSize = 64;

struct KemoDevInfo {
    const char* name;                        // model name; "" for entries 6..31
    int32_t streamOpen;                      // 1 while the device's stream is open
    int32_t paDevice;                        // back-end device index; -1 = model not present
    PaStream* paStream;                      // the device's one stream; null when none
    int32_t src;                             // InputSource stored by the last open call
    int32_t dest;                            // OutputDestination stored by the last open call
    int32_t inputSelectors[kSelectorCount];  // 0-based device channels; -1 = empty position
    int32_t outputSelectors[kSelectorCount];
    IoInfo ioInfo;
    int32_t micChannel;  // first channel of each group; -1 = none
    int32_t lineChannel;
    int32_t spdifChannel;
    int32_t aesebuChannel;
};

struct AsioDevInfo {
    int32_t streamOpen;
    PaStream* paStream;
    int32_t src;
    int32_t dest;
    IoInfo ioInfo;
    int32_t inputSelectors[kSelectorCount];
    int32_t outputSelectors[kSelectorCount];
};

// The two device tables: the known models (`kemoDevInfo`) and the generic
// devices (`asioDevInfo`).
enum class ApiMode : int32_t { Kemo = 0, Asio = 1 };

// The table the stream operations consult for a record that no table's
// routing slot holds; set by ASIO_Initialize and by each open call.
extern ApiMode apiMode;

struct DeviceListEntry {
    char name[kDeviceNameSize];  // NUL-terminated, at most 63 characters
};

// Known-device table; entries 0..5 are the six models (KnownDeviceId).
// Holds its reset values, with the model names, from load on.
extern KemoDevInfo kemoDevInfo[kTableSize];
// Generic-device table, indexed by back-end device index.
extern AsioDevInfo asioDevInfo[kTableSize];
// Names of the devices the back end reported; never cleared.
extern DeviceListEntry deviceList[kTableSize];
// Devices the back end reported the last time the library asked.
extern int paDeviceCount;
// Order of the 4Pre's first inputs: 1 "Mic/Line 1" first, 0 "Mic/Guitar 1" first.
extern int micLineFirst;

// Reset values: no stream, no device, every selector -1, empty routing block.
void resetKemoDevInfoTable();  // all 32 entries, without model names
void nameKnownModels();        // entries 0..5 take their model's name
void resetAsioDevInfoTable();
// Once the back end has stopped: every entry of both tables has no stream,
// every other field as it was.
void markStreamsClosed();

}  // namespace kemo::devices
