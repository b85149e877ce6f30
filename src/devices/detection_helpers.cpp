/*
 * Turns back-end answers into forms the device tables and log can hold: text cut to its slot,
 * failed name queries as empty strings, and relative channel layouts as absolute channel numbers.
 */
#include "devices/detection_helpers.h"

#include <cstring>

#include "base/constants.h"
#include "base/log.h"
#include "backend/backend.h"
#include "devices/device_tables.h"

namespace kemo::devices {

void copyBounded(char* slot, std::size_t slotSize, const char* text) {
    if (slotSize == 0) return;
    // Stops one short of slotSize to leave room for the NUL: "abcdef" in a 4-byte slot stops at 3
    // and stores "abc". A null text leaves 0, giving an empty string.
    std::size_t length = 0;
    if (text != nullptr) {
        while (length + 1 < slotSize && text[length] != '\0') ++length;
        std::memcpy(slot, text, length);
    }
    slot[length] = '\0';
}

const char* inputChannelNameOrEmpty(int device, int channel) {
    const char* name = nullptr;
    const PaError result = backend::inputChannelName(device, channel, &name);
    return result == paNoError && name != nullptr ? name : "";
}

const char* outputChannelNameOrEmpty(int device, int channel) {
    const char* name = nullptr;
    const PaError result = backend::outputChannelName(device, channel, &name);
    return result == paNoError && name != nullptr ? name : "";
}

bool startsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

void placeModel(int model, int device, int firstChannel, const ChannelLayout& layout) {
    // A missing group must stay -1 and not be shifted: with firstChannel 8, offset 2 gives 10, but
    // kNoGroup gives -1.
    const auto at = [firstChannel](int offset) { return offset == kNoGroup ? -1 : firstChannel + offset; };
    KemoDevInfo& entry = kemoDevInfo[model];
    entry.paDevice = device;
    entry.micChannel = at(layout.mic);
    entry.lineChannel = at(layout.line);
    entry.spdifChannel = at(layout.spdif);
    entry.aesebuChannel = at(layout.aesebu);
}

void logDeviceRate(const char* exportName, int device, double rate) {
    // The comparison is exact, so a rate a fraction of a hertz off takes the other branch,
    // although %.0f may print both rates alike.
    if (rate == base::kSampleRate) {
        log::write("%s: device %d runs at %.0f Hz\n", exportName, device, rate);
    } else {
        log::write("%s: device %d runs at %.0f Hz, at which the library cannot stream (it streams at %.0f Hz)\n",
                   exportName, device, rate, base::kSampleRate);
    }
}

}  // namespace kemo::devices
