// ASIO_OpenKemoAudioStream behind the export.
#pragma once
#include "KemoASIO.h"

namespace kemo::devices {

int openKemoAudioStream(int devId, int src, int dest, Rwbl* rwblPtr, Rwbl** streamOut);

}  // namespace kemo::devices
