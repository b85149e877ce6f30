/*
 * Answers -1 to each stream operation without looking at the record passed in.
 */
#include "stream/stream_control.h"

namespace kemo::stream {

// Not built yet.
int startStream(Rwbl*) { return -1; }
int streamActive(Rwbl*) { return -1; }
int abortStream(Rwbl*) { return -1; }
int flushStream(Rwbl*) { return -1; }
int closeAudioStream(Rwbl*) { return -1; }

}  // namespace kemo::stream
