// The device listing run by ASIO_Initialize: every device's name goes into
// deviceList, and the six known models are recognised by driver name (and,
// on the MOTU driver, by channel names) and placed in kemoDevInfo.
#include "devices/detection.h"

#include <cstring>

#include "base/log.h"
#include "backend/backend.h"
#include "devices/detection_helpers.h"
#include "devices/device_tables.h"
#include "devices/known_models.h"
#include "devices/motu_detection.h"

namespace kemo::devices {
namespace {

void applyDriverNameRule(const DriverNameRule& rule, int device) {
    if (rule.claim == Claim::WhileAbsent && kemoDevInfo[rule.model].paDevice != -1) return;
    placeModel(rule.model, device, 0, rule.layout);
    if (rule.logLine != nullptr) log::write("%s", rule.logLine);
}

// The driver name decides; the first rule whose name matches exactly is the only one applied.
void recogniseByDriverName(const char* driverName, int device, int inputCount, FoundInRun& found) {
    if (std::strcmp(driverName, kMotuDriverName) == 0) {
        detectMotuDevice(device, inputCount, found);
        return;
    }
    for (const DriverNameRule& rule : kDriverNameRules) {
        if (std::strcmp(driverName, rule.driverName) != 0) continue;
        applyDriverNameRule(rule, device);
        return;
    }
}

// Every channel name is asked for whether logging is on or not, so the
// back end sees the same calls either way.
void logChannelNames(int device, int inputCount, int outputCount) {
    for (int c = 0; c < inputCount; ++c)
        log::write("ASIO_GetKemoDevInfo: input channel %d name is %s\n", c, inputChannelNameOrEmpty(device, c));
    for (int c = 0; c < outputCount; ++c)
        log::write("ASIO_GetKemoDevInfo: output channel %d name is %s\n", c, outputChannelNameOrEmpty(device, c));
}

}  // namespace

int getKemoDevInfo() {
    log::write("ASIO_GetKemoDevInfo: Getting ASIO device information\n");
    paDeviceCount = backend::deviceCount();
    log::write("ASIO_GetKemoDevInfo: %d devices present\n", paDeviceCount);
    if (paDeviceCount < 0) return -1;

    FoundInRun found;
    // Devices from index 32 on have no table entries: neither listed nor examined.
    for (int i = 0; i < paDeviceCount && i < kTableSize; ++i) {
        const PaDeviceInfo* info = backend::deviceInfo(i);
        // The back end describes every index below its count; should it not, the
        // device is passed over rather than read through a null pointer.
        if (info == nullptr) continue;
        const char* fullName = info->name != nullptr ? info->name : "";
        copyBounded(deviceList[i].name, sizeof deviceList[i].name, fullName);
        recogniseByDriverName(deviceList[i].name, i, info->maxInputChannels, found);
        log::write("ASIO_GetKemoDevInfo: device %d is %s\n", i, fullName);
        logDeviceRate("ASIO_GetKemoDevInfo", i, info->defaultSampleRate);
        logChannelNames(i, info->maxInputChannels, info->maxOutputChannels);
    }
    return 0;
}

int findKemoDevice(int devId) {
    if (devId < 0 || devId >= kKnownModelCount) {
        log::write("ASIO_FindKemoDevice: unknown device ID %d\n", devId);
        return -1;
    }
    const KemoDevInfo& entry = kemoDevInfo[devId];
    log::write("ASIO_FindKemoDevice: %s %s. Device ID = %d.\n", entry.name != nullptr ? entry.name : "",
               entry.paDevice != -1 ? "Found" : "Not Found", entry.paDevice);
    return entry.paDevice;
}

}  // namespace kemo::devices
