// A hint that one cache line is wanted soon.
#pragma once
#include <cstdint>

namespace kemo::base {

// Asks for the line that holds address `at`. The address is an integer and
// may be stale or wild: a prefetch never faults and changes nothing a
// program can see.
inline void prefetchLine(uintptr_t at) {
#if defined(__i386__) && !defined(__SSE__) && defined(__GNUC__)
    // The i686 builds' default target (pentiumpro) has no prefetch
    // instruction, so __builtin_prefetch compiles to nothing there; every
    // machine that runs them has SSE's prefetcht0, issued directly.
    __asm__ volatile("prefetcht0 (%0)" : : "r"(at));
#else
    __builtin_prefetch(reinterpret_cast<const void*>(at));
#endif
}

}  // namespace kemo::base
