#include "devices/devices.h"

namespace kemo::devices {

// Not built yet.
int getKemoDevInfo() { return -1; }
int findKemoDevice(int) { return -1; }

}  // namespace kemo::devices
