// Starting, querying, aborting, flushing and closing a device's stream
// through any record attached to it.
#pragma once
#include "KemoASIO.h"

namespace kemo::devices {

int startStream(Rwbl* stream);
int streamActive(Rwbl* stream);
int abortStream(Rwbl* stream);
int flushStream(Rwbl* stream);
int closeAudioStream(Rwbl* stream);

}  // namespace kemo::devices
