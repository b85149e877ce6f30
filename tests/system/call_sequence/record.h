// The host's records in the call sequence, and what it keeps of them once
// the library may no longer touch them.
#pragma once
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "KemoASIO.h"
#include "KemoASIO_RingBuffer.h"

namespace kemo::test::call_sequence {

enum class Family { None, Kemo, Asio };

// One host record on the heap, with its storage, so that AddressSanitizer
// knows when the library touches it after it is freed.
struct Record {
    std::unique_ptr<Rwbl> rwbl = std::make_unique<Rwbl>();
    std::unique_ptr<unsigned char[]> storage;
    std::size_t storageSize = 0;
    bool headValid = false;
    bool handedOver = false;  // passed to an open call since it was made
    Family family = Family::None;
    int device = -1;                     // the table entry its first accepted open used
    bool counter = false;                // an input record on the counter signal: frames checked
    std::vector<unsigned char> partial;  // bytes read of a frame not yet complete
    // Closed (or terminated): the copy taken as the call returned, and how
    // many more host calls before it is compared and freed.
    bool closed = false;
    std::vector<unsigned char> rwblCopy, storageCopy;
    int quarantine = 0;
    std::string closedBy;

    void copy() {
        rwblCopy.assign(reinterpret_cast<unsigned char*>(rwbl.get()),
                        reinterpret_cast<unsigned char*>(rwbl.get()) + sizeof(Rwbl));
        storageCopy.assign(storage.get(), storage.get() + storageSize);
    }
    // What changed since the copy; empty when nothing did.
    std::string changes() const {
        std::string what;
        const auto* now = reinterpret_cast<const unsigned char*>(rwbl.get());
        for (std::size_t i = 0; i < sizeof(Rwbl); ++i) {
            if (now[i] != rwblCopy[i]) {
                what += "record byte " + std::to_string(i) + " ";
                break;
            }
        }
        if (std::memcmp(storage.get(), storageCopy.data(), storageSize) != 0) what += "storage ";
        return what;
    }
};

// A record with storage of a size drawn from `rng`; `hostile`: with a head
// that no RingBuffer_Initialize makes.
std::unique_ptr<Record> makeRecord(std::mt19937& rng, bool hostile);

}  // namespace kemo::test::call_sequence
