// ASIO_GetGenericDeviceInfo behind the export.
#pragma once
#include "KemoASIO.h"

namespace kemo::devices {

int getGenericDeviceInfo(GenericDeviceInfo* info);

}  // namespace kemo::devices
