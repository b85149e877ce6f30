// What the back end has seen happen to its streams on its own (a driver that
// asked for a reset, a stall, dropouts), kept as short texts until a host
// call hands them on: the library logs only on the host's threads, inside
// its calls, so the back-end thread and the dispatcher leave notes here and
// the next export call logs them. Never used on the audio thread.
#pragma once

#include <functional>

namespace kemo::backend {

// Any thread but the audio thread: keeps one note (printf-style, no
// newline). At most kMaxNotes wait at once; later ones are counted and
// reported as one note when there is room again.
void addNote(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline constexpr int kMaxNotes = 32;

// Host thread: hands each note to `deliver`, oldest first, and forgets it.
void deliverNotes(const std::function<void(const char* note)>& deliver);

}  // namespace kemo::backend
