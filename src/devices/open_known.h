// The work of ASIO_OpenKemoAudioStream, which the export in front/ calls.
#pragma once
#include "KemoASIO.h"

namespace kemo::devices {

int openKemoAudioStream(int devId, int src, int dest, Rwbl* rwblPtr, Rwbl** streamOut);

}  // namespace kemo::devices
