/*
 * Queues short formatted notes under one mutex until a host call takes them all in one swap and
 * delivers them in order, followed by a count of those dropped.
 */
#include "backend/notes.h"

#include <cstdarg>
#include <cstdio>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <utility>

namespace kemo::backend {
namespace {

struct Notes {
    std::mutex lock;
    std::deque<std::string> waiting;
    int dropped = 0;  // notes that found no room
};

// Never destroyed: the back-end thread may still leave a note at process exit.
Notes& notes() {
    static Notes* n = new Notes;
    return *n;
}

}  // namespace

void addNote(const char* format, ...) {
    // Longer notes are cut to 199 characters; formatting here keeps that work outside the lock.
    char text[200];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    Notes& n = notes();
    std::lock_guard guard(n.lock);
    try {
        if (static_cast<int>(n.waiting.size()) >= kMaxNotes) {
            ++n.dropped;
            return;
        }
        n.waiting.emplace_back(text);
    } catch (const std::bad_alloc&) {
        // Running out of memory loses the note but not its count, and nothing is thrown at the
        // caller.
        ++n.dropped;
    }
}

void deliverNotes(const std::function<void(const char* note)>& deliver) {
    std::deque<std::string> taken;
    int dropped = 0;
    {
        Notes& n = notes();
        std::lock_guard guard(n.lock);
        // Emptied under the lock but delivered after it, so `deliver` may itself call addNote
        // without deadlock.
        taken.swap(n.waiting);
        std::swap(dropped, n.dropped);
    }
    for (const auto& note : taken) deliver(note.c_str());
    if (dropped > 0) {
        char text[64];
        std::snprintf(text, sizeof text, "%d more notes of the back end were dropped", dropped);
        deliver(text);
    }
}

}  // namespace kemo::backend
