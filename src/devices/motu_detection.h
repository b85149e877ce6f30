// Recognition on the MOTU driver, which can carry several MOTU interfaces
// on one driver device.
#pragma once
#include "devices/known_models.h"

namespace kemo::devices {

// Models the MOTU procedure has placed so far in one detection run, indexed
// by KnownDeviceId: each model takes the first place found for it.
struct FoundInRun {
    bool model[kKnownModelCount] = {};
};

// The MOTU driver's procedure for one device: several interfaces recognised
// by channel name prefixes, or one interface recognised by its channel 0
// name or its input count.
void detectMotuDevice(int device, int inputCount, FoundInRun& found);

}  // namespace kemo::devices
