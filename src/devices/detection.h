// The device listing and known-model detection run by ASIO_Initialize, and
// ASIO_FindKemoDevice, which reports what the detection found.
#pragma once

namespace kemo::devices {

// Lists every device in deviceList and places the known models it
// recognises in kemoDevInfo; -1 when the back end gives no device count.
int getKemoDevInfo();
// The model's back-end device index, or -1 for an unknown or absent model.
int findKemoDevice(int devId);

}  // namespace kemo::devices
