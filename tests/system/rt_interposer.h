// Counts, per kind, the calls that must never happen on the audio thread:
// allocations, frees, mutex locks, and blocking or other system calls. The
// test program defines malloc, free, operator new and delete,
// pthread_mutex_lock and the blocking calls itself (rt_interposer.cpp), so
// every call the program makes reaches these counters first; only calls
// made while the calling thread is inside() are counted.
#pragma once

namespace kemo::test::rt {

struct Counts {
    long allocations = 0;
    long frees = 0;
    long locks = 0;
    long systemCalls = 0;  // sleeps, futex and other syscall(), read, write, poll, select, waits
};

// Marks the calling thread as inside a callback for its lifetime.
class Inside {
  public:
    Inside();
    ~Inside();
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;
};

Counts counts();
void reset();

}  // namespace kemo::test::rt
