// The work of ASIO_GetGenericDeviceInfo, which the export in front/ calls.
#pragma once
#include "KemoASIO.h"

namespace kemo::devices {

int getGenericDeviceInfo(GenericDeviceInfo* info);

}  // namespace kemo::devices
