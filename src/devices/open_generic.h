// The work of ASIO_OpenGenericAudioStream, which the export in front/ calls.
#pragma once
#include "KemoASIO.h"

namespace kemo::devices {

int openGenericAudioStream(GenericDeviceSetup* setup, int src, int dest, Rwbl* rwblPtr, Rwbl** streamOut);

}  // namespace kemo::devices
