#include "devices/device_tables.h"

namespace kemo {
namespace {

constexpr KemoDevInfo kResetKemo = {
    "", 0, -1, nullptr, 0, 0, {-1, -1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1},
    IoInfo{}, -1, -1, -1, -1};

constexpr AsioDevInfo kResetAsio = {
    0, nullptr, 0, 0, IoInfo{}, {-1, -1, -1, -1, -1, -1, -1, -1}, {-1, -1, -1, -1, -1, -1, -1, -1}};

}  // namespace

// Reset values from load on, so that a host asking before ASIO_Initialize
// learns that no model is present rather than "device 0".
KemoDevInfo kemoDevInfo[kTableSize] = {
    kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo,
    kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo,
    kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo,
    kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo, kResetKemo};
AsioDevInfo asioDevInfo[kTableSize] = {};
DeviceListEntry deviceList[kTableSize] = {};
int paDeviceCount = 0;
int micLineFirst = 1;

KemoDevInfo resetKemoDevInfo() { return kResetKemo; }
AsioDevInfo resetAsioDevInfo() { return kResetAsio; }

void resetKemoDevInfoTable() {
    for (auto& entry : kemoDevInfo) entry = kResetKemo;
}

void resetAsioDevInfoTable() {
    for (auto& entry : asioDevInfo) entry = kResetAsio;
}

}  // namespace kemo
