#include "devices/devices.h"

namespace kemo::devices {

// Not built yet.
int openKemoAudioStream(int, int, int, Rwbl*, Rwbl**) { return -1; }

}  // namespace kemo::devices
