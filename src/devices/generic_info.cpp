// ASIO_GetGenericDeviceInfo: describes every device the back end offers in
// the host's GenericDeviceInfo. Only the bytes that carry information are
// written (each name up to its terminator, the counts); every other byte of
// the record keeps what the host put there.
#include "devices/generic_info.h"

#include <algorithm>

#include "base/log.h"
#include "backend/backend.h"
#include "devices/detection_helpers.h"
#include "devices/device_tables.h"

namespace kemo::devices {
namespace {

constexpr int kNameSlots = 32;  // name slots per direction in a GenericDevice
constexpr std::size_t kSlotSize = sizeof(GenericDevice::inputChannelNames[0]);

// A device with more channels than slots reports its full count; the
// channels past the last slot are neither named in the record nor logged.
void describeChannels(int device, GenericDevice& block) {
    const int inputs = std::min(block.maxInputChannels, kNameSlots);
    for (int c = 0; c < inputs; ++c) {
        char* slot = block.inputChannelNames[c];
        copyBounded(slot, kSlotSize, inputChannelNameOrEmpty(device, c));
        log::write("ASIO_GetGenericDeviceInfo: input channel %d name is %s\n", c, slot);
    }
    const int outputs = std::min(block.maxOutputChannels, kNameSlots);
    for (int c = 0; c < outputs; ++c) {
        char* slot = block.outputChannelNames[c];
        copyBounded(slot, kSlotSize, outputChannelNameOrEmpty(device, c));
        log::write("ASIO_GetGenericDeviceInfo: output channel %d name is %s\n", c, slot);
    }
}

}  // namespace

int getGenericDeviceInfo(GenericDeviceInfo* info) {
    log::write("ASIO_GetGenericDeviceInfo: Getting ASIO device information\n");
    paDeviceCount = backend::deviceCount();
    log::write("ASIO_GetGenericDeviceInfo: %d devices present\n", paDeviceCount);
    if (paDeviceCount < 0) return -1;
    // Nowhere to describe the devices: refused rather than written through null.
    if (info == nullptr) return -1;

    info->deviceCount = paDeviceCount;
    for (int i = 0; i < paDeviceCount && i < kTableSize; ++i) {
        const PaDeviceInfo* device = backend::deviceInfo(i);
        if (device == nullptr) continue;  // the back end describes every index below its count
        GenericDevice& block = info->devices[i];
        const char* fullName = device->name != nullptr ? device->name : "";
        copyBounded(block.name, sizeof block.name, fullName);
        log::write("ASIO_GetGenericDeviceInfo: device %d is %s\n", i, fullName);
        logDeviceRate("ASIO_GetGenericDeviceInfo", i, device->defaultSampleRate);
        block.maxInputChannels = device->maxInputChannels;
        block.maxOutputChannels = device->maxOutputChannels;
        describeChannels(i, block);
    }
    return 0;
}

}  // namespace kemo::devices
