// The host's open calls: mostly as a host means them, now and then with any
// arguments, on records new or already bound to the same device.
#include <algorithm>
#include <cstring>

#include "backend/backend.h"
#include "host.h"

namespace kemo::test::call_sequence {

void Host::openKemo() {
    int32_t devId = 0, src = 0, dest = 0;
    if (chance(75)) {
        // Repeated entries weight the draw: two models in four are KEMO_DEVICE_FTU, and two
        // sources in five are KEMO_SRC_MIC.
        const int32_t models[] = {KEMO_DEVICE_FTU, KEMO_DEVICE_FTU, KEMO_DEVICE_TRAVELER, KEMO_DEVICE_USBPRE2};
        const int32_t sources[] = {KEMO_SRC_NONE, KEMO_SRC_MIC, KEMO_SRC_MIC, KEMO_SRC_LINE, KEMO_SRC_SPDIF};
        const int32_t dests[] = {KEMO_DEST_NONE, KEMO_DEST_ANALOG12, KEMO_DEST_ANALOG12, KEMO_DEST_ANALOG14,
                                 KEMO_DEST_SPDIF};
        devId = models[pick(4)];
        src = sources[pick(5)];
        dest = dests[pick(5)];
    } else {
        devId = arg(0, 5);
        src = arg(0, 5);
        dest = arg(0, 8);
    }
    // With 32 records alive and none reused, recordFor gives nullptr, and the library is then
    // called without a record.
    Record* r = recordFor(Family::Kemo, devId);
    Rwbl* handle = nullptr;
    enter("ASIO_OpenKemoAudioStream");
    const int result = ASIO_OpenKemoAudioStream(devId, src, dest, r ? r->rwbl.get() : nullptr, &handle);
    opened(r, result, Family::Kemo, devId);
}

void Host::openGeneric() {
    GenericDeviceSetup s{};
    int32_t src = 0, dest = 0;
    // Capped at 32 entries, and zero unless the last device query succeeded, which sends the draw
    // to the other branch.
    const int devices = haveInfo_ ? std::min(info_.deviceCount, 32) : 0;
    if (devices > 0 && chance(75)) {
        // Microphone channels and analog outputs of a listed device.
        s.deviceNumber = 1 + pick(devices);
        const GenericDevice& d = info_.devices[s.deviceNumber - 1];
        std::memcpy(s.name, d.name, sizeof d.name);
        // Clearing the lowest bit makes whole pairs: 5 inputs and a draw of 6 give 5, then 4. A
        // device without inputs gives 0, so the loop below never calls pick(0), which would divide
        // by zero.
        s.micCount = std::min(d.maxInputChannels, 2 * (1 + pick(4))) & ~1;
        for (int i = 0; i < s.micCount; ++i) s.micChannels[i] = 1 + pick(d.maxInputChannels);
        s.analogOutCount = std::min(d.maxOutputChannels, 2 * (1 + pick(4))) & ~1;
        for (int i = 0; i < s.analogOutCount; ++i) s.analogOutChannels[i] = 1 + pick(d.maxOutputChannels);
        src = chance(80) ? KEMO_SRC_MIC : KEMO_SRC_NONE;
        dest = chance(80) ? KEMO_DEST_ANALOG12 + pick(4) : KEMO_DEST_NONE;
    } else {
        s.deviceNumber = arg(1, 4);
        if (haveInfo_ && s.deviceNumber >= 1 && s.deviceNumber <= 32 && chance(90))
            std::memcpy(s.name, info_.devices[s.deviceNumber - 1].name, sizeof info_.devices[0].name);
        auto list = [&](int32_t& count, int32_t* channels, int size) {
            // Nine times in ten an even count that fits (0, 2 ... 8 for size 8); otherwise one
            // that may be odd, negative or too large.
            count = chance(90) ? pick(size / 2 + 1) * 2 : arg(0, size + 2);
            // Bounded by size as well as count, so an oversized count reaches the library without
            // a write past the array.
            for (int i = 0; i < size && i < count; ++i) channels[i] = arg(1, 8);
        };
        list(s.micCount, s.micChannels, 8);
        list(s.lineCount, s.lineChannels, 2);
        list(s.digitalCount, s.digitalChannels, 2);
        list(s.analogOutCount, s.analogOutChannels, 8);
        src = arg(0, 5);
        dest = arg(0, 8);
    }
    // Back from the 1-based number to the back end's index, 3 to 2; numbers outside 1 to 32 all
    // share -1.
    const int device = s.deviceNumber >= 1 && s.deviceNumber <= 32 ? s.deviceNumber - 1 : -1;
    Record* r = recordFor(Family::Asio, device);
    Rwbl* handle = nullptr;
    enter("ASIO_OpenGenericAudioStream");
    const int result = ASIO_OpenGenericAudioStream(&s, src, dest, r ? r->rwbl.get() : nullptr, &handle);
    opened(r, result, Family::Asio, device);
}

bool Host::countsFrames(Family family, int device) {
    if (family == Family::Kemo) return true;
    const PaDeviceInfo* info = backend::deviceInfo(device);
    return info != nullptr && std::strcmp(info->name, "Generic Loopback 8x8") != 0;
}

void Host::opened(Record* r, int result, Family family, int device) {
    if (r == nullptr) return;
    r->handedOver = true;
    // A record already bound keeps its first family and device, and is not counted again.
    if (result == 0 && r->family == Family::None) {
        ++accepted_;
        r->family = family;
        r->device = device;
        r->counter = r->rwbl->direction == KEMO_DIRECTION_INPUT && r->headValid && countsFrames(family, device);
    } else if (result != 0 && r->family == Family::None && chance(70)) {
        // A host whose open was refused closes the record before it frees it.
        enter("ASIO_CloseAudioStream");
        ASIO_CloseAudioStream(r->rwbl.get());
        // The three in ten not closed here stay in live_ unbound, and recordFor does not reuse
        // them.
        closeRecord(*r, "ASIO_CloseAudioStream after a refused open");
    }
}

}  // namespace kemo::test::call_sequence
