/*
 * Builds a heap record whose ring buffer lies over storage it owns, drawing from the caller's
 * generator, so adding or reordering draws changes the rest of a seed's sequence.
 */
#include "record.h"

namespace kemo::test::call_sequence {

std::unique_ptr<Record> makeRecord(std::mt19937& rng, bool hostile) {
    auto r = std::make_unique<Record>();
    const int sizes[] = {0, 8, 64, 1024, 4096, 16384};
    const int size = sizes[rng() % 6];
    // Size 0 still gets one byte, so copy() and changes() have storage to compare.
    r->storageSize = static_cast<std::size_t>(size > 0 ? size : 1);
    r->storage = std::make_unique<unsigned char[]>(r->storageSize);
    RingBuffer_Initialize(&r->rwbl->ring, size, r->storage.get());
    r->headValid = true;
    r->rwbl->direction = static_cast<int32_t>(rng() % 2);
    r->rwbl->chans = static_cast<int32_t>(rng() % 8);
    if (rng() % 10 == 0) r->rwbl->direction = static_cast<int32_t>(rng());
    if (rng() % 10 == 0) r->rwbl->chans = static_cast<int32_t>(rng());
    if (hostile) {
        // Heads no RingBuffer_Initialize makes: the open calls must refuse them.
        RingBuffer& h = r->rwbl->ring;
        switch (rng() % 4) {
        case 0: h.buffer = nullptr; break;
        // 48 is no power of two, though 95 and 47 are 2*48-1 and 48-1.
        case 1: h = {48, 0, 0, 95, 47, r->storage.get()}; break;
        case 2: h = {INT_MIN, 0, 0, -1, INT_MAX, r->storage.get()}; break;
        default: h.writeIndex = h.bigMask + 5; break;
        }
        // Keeps Host::transfer() from reading or writing through this head.
        r->headValid = false;
    }
    return r;
}

}  // namespace kemo::test::call_sequence
