#include "devices/motu_detection.h"

#include <cstring>

#include "base/log.h"
#include "devices/detection_helpers.h"
#include "devices/device_tables.h"
#include "devices/known_models.h"

namespace kemo::devices {
namespace {

bool startsWithMotuPrefix(const char* name) {
    for (const MotuPrefixRule& rule : kMotuPrefixRules)
        if (startsWith(name, rule.prefix)) return true;
    return false;
}

// Each model takes the first channel that carries its prefix, across all
// devices of the run; a channel whose model is already placed matches nothing.
void scanByPrefix(int device, int inputCount, FoundInRun& found) {
    for (int c = 0; c < inputCount; ++c) {
        const char* name = inputChannelNameOrEmpty(device, c);
        for (const MotuPrefixRule& rule : kMotuPrefixRules) {
            if (!startsWith(name, rule.prefix)) continue;
            if (found.model[rule.model]) continue;
            placeModel(rule.model, device, c, rule.layout);
            found.model[rule.model] = true;
            break;
        }
    }
}

// True when channel 0's name made the device the 4Pre.
bool byChannelZeroName(int device, const char* channelZero, FoundInRun& found) {
    for (const MotuChannelZeroRule& rule : kMotuChannelZeroRules) {
        if (std::strcmp(channelZero, rule.channelName) != 0) continue;
        if (found.model[rule.model]) return false;
        placeModel(rule.model, device, 0, rule.layout);
        found.model[rule.model] = true;
        log::write("%s", rule.logLine);
        micLineFirst = rule.micLineFirst;
        return true;
    }
    return false;
}

void byInputCount(int device, int inputCount, FoundInRun& found) {
    for (const MotuInputCountRule& rule : kMotuInputCountRules) {
        if (rule.inputs != inputCount) continue;
        if (found.model[rule.model]) return;
        placeModel(rule.model, device, 0, rule.layout);
        found.model[rule.model] = true;
        return;
    }
}

}  // namespace

void detectMotuDevice(int device, int inputCount, FoundInRun& found) {
    // Without input channels there is no channel 0 to judge by: no model.
    if (inputCount <= 0) return;
    const char* channelZero = inputChannelNameOrEmpty(device, 0);
    if (startsWithMotuPrefix(channelZero)) {
        scanByPrefix(device, inputCount, found);
        return;
    }
    if (byChannelZeroName(device, channelZero, found)) return;
    byInputCount(device, inputCount, found);
}

}  // namespace kemo::devices
