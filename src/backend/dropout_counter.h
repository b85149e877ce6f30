// Frames a driver skipped, counted on the audio thread from each buffer's
// time info and status flags: a buffer whose time lies more than one buffer
// past the end of the one before is a gap of that many frames, and so is a
// buffer flagged paInputOverflow or paOutputUnderflow (a gap of at least
// that buffer). Counted with plain stores (the audio thread is the only
// writer), read by host threads at any time.
#pragma once

#include <cstdint>

#include <portaudio.h>

namespace kemo::backend {

class DropoutCounter {
  public:
    struct Totals {
        std::uint32_t gaps = 0;
        std::uint32_t frames = 0;  // frames lost in those gaps
    };

    // At open, before any pass: the stream's rate.
    void setSampleRate(double rate) { rate_ = rate; }
    // Only while no pass can run (a stopped or closed stream): the next
    // buffer starts a new time line, so the time a stream spends stopped is
    // no gap.
    void restart() { hasLast_ = false; }

    // Audio thread, once per buffer. No lock, no allocation, no system call.
    void count(unsigned long frames, const PaStreamCallbackTimeInfo* time, PaStreamCallbackFlags status, bool hasInput);

    // Any thread: the gaps counted since the stream was opened.
    Totals totals() const;

  private:
    double rate_ = 48000;
    // Audio thread only (and restart(), while no pass runs).
    bool hasLast_ = false;
    double lastTime_ = 0;
    unsigned long lastFrames_ = 0;
    // Written by the audio thread only; frames before gaps, so that a
    // reader that sees a gap sees its frames.
    std::uint32_t gaps_ = 0;
    std::uint32_t frames_ = 0;
};

}  // namespace kemo::backend
