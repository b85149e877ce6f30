// The routing block of one device: which host records the device's stream
// serves, and with how many channels the stream was opened.
#pragma once
#include <atomic>
#include <cstdint>

#include "KemoASIO.h"
#include "base/callback_gate.h"
#include "base/constants.h"

namespace kemo::audio {

struct IoInfo {
    // Slot j holds the record (not a stream) that carries stream channels
    // 2j and 2j+1; null = empty. Written by the open calls and by close on
    // the host thread, loaded by the callback once at the start of every
    // pass; a host that clears a slot waits on `gate` before it lets the
    // record go.
    Rwbl* inStreams[base::kSlotCount];
    Rwbl* outStreams[base::kSlotCount];
    // Channel counts the device's stream was opened with (0 = no such side).
    int32_t inChannels;
    int32_t outChannels;
    // Brackets every callback pass over this block.
    base::CallbackGate gate;
    // Where each slot's record's storage is touched next (an address as an
    // integer, never dereferenced; 0 for none), noted by every pass for the
    // next one, which asks for those lines before anything else. Only the
    // audio thread reads and writes them; a note gone stale costs a wasted
    // prefetch, nothing more.
    uintptr_t inNext[base::kSlotCount];
    uintptr_t outNext[base::kSlotCount];
};

// Stores a record into a slot so that the audio thread sees the record's
// fields written before it.
inline void publishSlot(Rwbl*& slot, Rwbl* record) {
    std::atomic_ref<Rwbl*>(slot).store(record, std::memory_order_release);
}

// Empties a slot; sequentially consistent, so that a wait on the block's
// gate that follows covers it (callback_gate.h).
inline void clearSlot(Rwbl*& slot) { std::atomic_ref<Rwbl*>(slot).store(nullptr, std::memory_order_seq_cst); }

// The audio thread's one load of a slot in a pass.
inline Rwbl* loadSlot(Rwbl*& slot) { return std::atomic_ref<Rwbl*>(slot).load(std::memory_order_seq_cst); }

}  // namespace kemo::audio
