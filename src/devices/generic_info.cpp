#include "devices/devices.h"

namespace kemo::devices {

// Not built yet.
int getGenericDeviceInfo(GenericDeviceInfo*) { return -1; }

}  // namespace kemo::devices
