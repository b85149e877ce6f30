/*
 * Defines the device tables and settings that detection and the open calls share, with the
 * routines that return them to a known state. A full reset of the known models takes two calls,
 * resetKemoDevInfoTable and then nameKnownModels, because the first also wipes the names.
 */
#include "devices/device_tables.h"

#include "devices/known_models.h"

namespace kemo::devices {
namespace {

constexpr KemoDevInfo kResetKemo = {
    "",       0,  -1, nullptr, 0, 0, {-1, -1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1},
    IoInfo{}, -1, -1, -1,      -1};

constexpr AsioDevInfo kResetAsio = {
    0, nullptr, 0, 0, IoInfo{}, {-1, -1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1}};

KemoDevInfo named(int model) {
    KemoDevInfo entry = kResetKemo;
    entry.name = kKnownModels[model].name;
    return entry;
}

}  // namespace

// Reset values, with the model names, from load on, so that a host asking
// before ASIO_Initialize learns that the model is not present rather than
// "device 0".
KemoDevInfo kemoDevInfo[kTableSize] = {
    named(0),   named(1),   named(2),   named(3),   named(4),   named(5),   kResetKemo, kResetKemo,
    kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo,
    kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo,
    kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo};
// Zeroed at load, so its selectors read 0 rather than -1 until resetAsioDevInfoTable has run.
AsioDevInfo asioDevInfo[kTableSize] = {};
DeviceListEntry deviceList[kTableSize] = {};
int paDeviceCount = 0;
int micLineFirst = 1;
ApiMode apiMode = ApiMode::Kemo;

// Overwrites paStream without closing anything, so a stream still open would lose its handle here.
void resetKemoDevInfoTable() {
    for (auto& entry : kemoDevInfo) entry = kResetKemo;
}

void nameKnownModels() {
    for (int model = 0; model < kKnownModelCount; ++model) kemoDevInfo[model].name = kKnownModels[model].name;
}

void resetAsioDevInfoTable() {
    for (auto& entry : asioDevInfo) entry = kResetAsio;
}

// Only forgets the handles and closes no stream. Device placement, selectors and routing survive,
// so detection results stay usable.
void markStreamsClosed() {
    for (auto& entry : kemoDevInfo) {
        entry.streamOpen = 0;
        entry.paStream = nullptr;
    }
    for (auto& entry : asioDevInfo) {
        entry.streamOpen = 0;
        entry.paStream = nullptr;
    }
}

}  // namespace kemo::devices
