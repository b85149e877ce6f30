// The ring buffer operations on the cases where their arithmetic matters:
// sizes refused and accepted, the empty and the full ring buffer, regions
// that wrap, indices near the top of the largest ring buffer.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "KemoASIO_RingBuffer.h"

namespace {

// The largest size the tests use. Indices run from 0 to twice the size minus 1, so at 2^30 they
// reach 2^31 - 1, the top of int32_t, and the next power of two would not fit.
constexpr int32_t k2to30 = int32_t{1} << 30;

// A head with every byte set to 0x5A, so that a refused initialisation that still wrote a field
// shows up in a byte comparison.
RingBuffer sentinelHead() {
    RingBuffer rb;
    std::memset(&rb, 0x5A, sizeof rb);
    return rb;
}

// The masks count only in rows whose result is 0; in refused rows their zeros are never compared.
struct InitCase {
    int32_t size;
    int32_t result;
    int32_t bigMask;
    int32_t smallMask;
};

// For an accepted size, bigMask is twice the size minus 1 and wraps the indices, while smallMask
// is the size minus 1 and turns an index into a storage offset: 64 gives 127 and 63. Size 0
// follows the same sums and gives -1 for both.
TEST(RingBufferInitialize, AcceptsPowersOfTwoAndZeroRefusesTheRestUntouched) {
    const InitCase cases[] = {
        {64, 0, 127, 63},      {1, 0, 1, 0},  {0, 0, -1, -1},         {k2to30, 0, INT32_MAX, k2to30 - 1},
        {48, -1, 0, 0},        {3, -1, 0, 0}, {k2to30 + 1, -1, 0, 0}, {-8, -1, 0, 0},
        {INT32_MIN, -1, 0, 0},  // -2^31 passes the power-of-two test alone
    };
    // Four bytes serve even the 2^30 row, because the test compares only the address and moves no
    // data.
    unsigned char storage[4];
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.size);
        RingBuffer rb = sentinelHead();
        const RingBuffer before = rb;
        ASSERT_EQ(RingBuffer_Initialize(&rb, c.size, storage), c.result);
        if (c.result != 0) {
            EXPECT_EQ(std::memcmp(&rb, &before, sizeof rb), 0);
            continue;
        }
        EXPECT_EQ(rb.bufferSize, c.size);
        EXPECT_EQ(rb.writeIndex, 0);
        EXPECT_EQ(rb.readIndex, 0);
        EXPECT_EQ(rb.bigMask, c.bigMask);
        EXPECT_EQ(rb.smallMask, c.smallMask);
        EXPECT_EQ(rb.buffer, storage);
    }
}

// A head together with the storage it points into. Don't copy one: the copied head would still
// point at the first object's storage.
struct Ring {
    // Size 0 still gets one byte of storage, so the head receives a real address.
    explicit Ring(int32_t size) : storage(static_cast<size_t>(size > 0 ? size : 1), 0) {
        // EXPECT rather than ASSERT, since a fatal assertion returns from the function and can't
        // be used in a constructor.
        EXPECT_EQ(RingBuffer_Initialize(&rb, size, storage.data()), 0);
    }
    // Sets up a fill state without moving bytes. Keep both indices within 0 to twice the size
    // minus 1, and the distance from read to write, modulo twice the size, no larger than the
    // size.
    void place(int32_t writeIndex, int32_t readIndex) {
        rb.writeIndex = writeIndex;
        rb.readIndex = readIndex;
    }
    std::vector<unsigned char> storage;
    RingBuffer rb{};
};

// Consecutive byte values, so a lost, repeated or shifted byte breaks the comparison. Values wrap
// after 255.
std::vector<unsigned char> counting(size_t n, unsigned char first = 1) {
    std::vector<unsigned char> v(n);
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST(RingBuffer, SizeZeroNeverHoldsAndNeverHasRoom) {
    Ring r(0);
    const auto data = counting(8);
    unsigned char out[8] = {};
    EXPECT_EQ(RingBuffer_GetReadAvailable(&r.rb), 0);
    EXPECT_EQ(RingBuffer_GetWriteAvailable(&r.rb), 0);
    EXPECT_EQ(RingBuffer_Write(&r.rb, data.data(), 8), 0);
    EXPECT_EQ(RingBuffer_Read(&r.rb, out, 8), 0);
    EXPECT_EQ(r.rb.writeIndex, 0);
    EXPECT_EQ(r.rb.readIndex, 0);
}

// Indices run modulo 32 for 16 bytes of storage, which tells full from empty: write 16 and read 0
// share storage offset 0 but are 16 apart, while equal indices mean empty.
TEST(RingBuffer, FillingTakesWriteIndexToSizeNotZeroAndRefusesMore) {
    Ring r(16);
    const auto data = counting(17);
    EXPECT_EQ(RingBuffer_Write(&r.rb, data.data(), 16), 16);
    EXPECT_EQ(r.rb.writeIndex, 16);
    EXPECT_EQ(RingBuffer_GetReadAvailable(&r.rb), 16);
    EXPECT_EQ(RingBuffer_GetWriteAvailable(&r.rb), 0);
    EXPECT_EQ(RingBuffer_Write(&r.rb, data.data() + 16, 1), 0);
    EXPECT_EQ(r.rb.writeIndex, 16);

    unsigned char out[20] = {};
    EXPECT_EQ(RingBuffer_Read(&r.rb, out, 20), 16);
    EXPECT_EQ(std::memcmp(out, data.data(), 16), 0);
    EXPECT_EQ(r.rb.readIndex, 16);
    // Both indices now stand at 16, so the ring buffer is empty without either being 0.
    EXPECT_EQ(RingBuffer_Read(&r.rb, out, 4), 0);
}

// Index 30 is storage offset 14 (30 & 15), so two bytes go to offsets 14 and 15 and the other six
// to 0 to 5, right up to the held bytes at 6.
TEST(RingBuffer, WriteThatWrapsSplitsAcrossTheEndOfTheStorage) {
    Ring r(16);
    r.place(30, 22);  // 8 bytes held at storage offsets 6 to 13
    const auto held = counting(8, 101);
    std::memcpy(r.storage.data() + 6, held.data(), 8);
    const auto data = counting(8, 1);

    ASSERT_EQ(RingBuffer_Write(&r.rb, data.data(), 8), 8);
    EXPECT_EQ(r.rb.writeIndex, 6);  // 38 & 31
    EXPECT_EQ(r.storage[14], 1);
    EXPECT_EQ(r.storage[15], 2);
    EXPECT_EQ(std::memcmp(r.storage.data(), data.data() + 2, 6), 0);

    unsigned char out[16] = {};
    // The read starts at offset 6 (22 & 15), takes ten bytes to the end and six from the start.
    // The older bytes must come out first.
    ASSERT_EQ(RingBuffer_Read(&r.rb, out, 16), 16);
    EXPECT_EQ(std::memcmp(out, held.data(), 8), 0);
    EXPECT_EQ(std::memcmp(out + 8, data.data(), 8), 0);
    EXPECT_EQ(r.rb.readIndex, 6);
}

// offset1 is the write or read index & 15, and is expected even when nothing is granted. The two
// sizes add up to granted.
struct RegionCase {
    int32_t writeIndex;
    int32_t readIndex;
    int32_t count;
    bool forWriting;
    int32_t granted;
    int32_t offset1;
    int32_t size1;
    int32_t size2;  // 0: second region null
};

TEST(RingBuffer, RegionsGrantWhatIsFreeOrHeldInOneOrTwoPieces) {
    const RegionCase cases[] = {
        // 16-byte ring buffer, indices modulo 32.
        {0, 0, 10, true, 10, 0, 10, 0},    {0, 0, 20, true, 16, 0, 16, 0},
        {30, 22, 8, true, 8, 14, 2, 6},    {30, 22, 100, true, 8, 14, 2, 6},
        {16, 0, 1, true, 0, 0, 0, 0},     // full
        {5, 21, 4, true, 0, 5, 0, 0},     // full across the index wrap
        {12, 12, -4, true, 0, 12, 0, 0},  // a negative count grants nothing
        {20, 12, 100, false, 8, 12, 4, 4}, {20, 12, 3, false, 3, 12, 3, 0},
        {3, 29, 8, false, 6, 13, 3, 3},  // held across the index wrap
        {7, 7, 4, false, 0, 7, 0, 0},    // empty
        {20, 12, -1, false, 0, 12, 0, 0},
    };
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "w " << c.writeIndex << " r " << c.readIndex << " count " << c.count
                                          << (c.forWriting ? " write" : " read"));
        Ring r(16);
        r.place(c.writeIndex, c.readIndex);
        // Each output starts with a value no row expects, so one left unset fails.
        void* data1 = nullptr;
        void* data2 = &r;
        int32_t size1 = -7;
        int32_t size2 = -7;
        const int32_t granted = c.forWriting
                                    ? RingBuffer_GetWriteRegions(&r.rb, c.count, &data1, &size1, &data2, &size2)
                                    : RingBuffer_GetReadRegions(&r.rb, c.count, &data1, &size1, &data2, &size2);
        EXPECT_EQ(granted, c.granted);
        EXPECT_EQ(data1, r.storage.data() + c.offset1);
        EXPECT_EQ(size1, c.size1);
        EXPECT_EQ(size2, c.size2);
        // A second piece can only begin at the start of the storage.
        EXPECT_EQ(data2, c.size2 > 0 ? static_cast<void*>(r.storage.data()) : nullptr);
        // Asking for regions moves no index; only the advance calls do that.
        EXPECT_EQ(r.rb.writeIndex, c.writeIndex);
        EXPECT_EQ(r.rb.readIndex, c.readIndex);
    }
}

// Advancing checks nothing against the fill: 32 on a 16-byte ring buffer simply returns to 0. In
// the fourth row 2^31 - 4 + 8 is 2^31 + 4, which bigMask cuts to 4.
TEST(RingBuffer, AdvanceWrapsByBigMaskEvenAtTheTopOfTheLargestRing) {
    struct Case {
        int32_t size;
        int32_t index;
        int32_t count;
        int32_t next;
    };
    const Case cases[] = {
        {16, 30, 8, 6},
        {16, 31, 1, 0},
        {16, 0, 32, 0},
        {k2to30, INT32_MAX - 3, 8, 4},  // the sum passes 2^31 - 1
        {k2to30, INT32_MAX, k2to30, k2to30 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " " << c.index << " + " << c.count);
        RingBuffer rb{};
        ASSERT_EQ(RingBuffer_Initialize(&rb, c.size, nullptr), 0);  // the storage is never touched here
        rb.writeIndex = c.index;
        rb.readIndex = c.index;
        EXPECT_EQ(RingBuffer_AdvanceWriteIndex(&rb, c.count), c.next);
        EXPECT_EQ(rb.writeIndex, c.next);
        EXPECT_EQ(RingBuffer_AdvanceReadIndex(&rb, c.count), c.next);
        EXPECT_EQ(rb.readIndex, c.next);
    }
}

TEST(RingBuffer, AvailabilityAtTheTopOfTheLargestRing) {
    RingBuffer rb{};
    ASSERT_EQ(RingBuffer_Initialize(&rb, k2to30, nullptr), 0);
    rb.writeIndex = 5;
    rb.readIndex = INT32_MAX - 2;  // 8 bytes held across the index wrap
    // 5 - (2^31 - 3) is negative, and masking it with 2^31 - 1 gives 8.
    EXPECT_EQ(RingBuffer_GetReadAvailable(&rb), 8);
    EXPECT_EQ(RingBuffer_GetWriteAvailable(&rb), k2to30 - 8);
}

// Index 27 is offset 11, so the 12 bytes split into 5 and 7, and both pieces are in use.
TEST(RingBuffer, RegionsThenAdvanceMoveTheSameBytesAsWriteAndRead) {
    Ring r(16);
    r.place(27, 27);
    const auto data = counting(12);
    void* d1;
    void* d2;
    int32_t s1;
    int32_t s2;
    ASSERT_EQ(RingBuffer_GetWriteRegions(&r.rb, 12, &d1, &s1, &d2, &s2), 12);
    std::memcpy(d1, data.data(), static_cast<size_t>(s1));
    std::memcpy(d2, data.data() + s1, static_cast<size_t>(s2));
    // The copied bytes count as held only after this advance, so it must come before the read
    // regions are requested.
    EXPECT_EQ(RingBuffer_AdvanceWriteIndex(&r.rb, 12), 7);

    unsigned char out[12] = {};
    ASSERT_EQ(RingBuffer_GetReadRegions(&r.rb, 12, &d1, &s1, &d2, &s2), 12);
    std::memcpy(out, d1, static_cast<size_t>(s1));
    std::memcpy(out + s1, d2, static_cast<size_t>(s2));
    EXPECT_EQ(RingBuffer_AdvanceReadIndex(&r.rb, 12), 7);
    EXPECT_EQ(std::memcmp(out, data.data(), 12), 0);
}

TEST(RingBuffer, NegativeCountsMoveNothing) {
    Ring r(16);
    // Eight bytes are held and eight free, so a result of 0 can only come from the count.
    r.place(20, 12);
    unsigned char bytes[16] = {};
    EXPECT_EQ(RingBuffer_Write(&r.rb, bytes, -1), 0);
    EXPECT_EQ(RingBuffer_Read(&r.rb, bytes, INT32_MIN), 0);
    EXPECT_EQ(r.rb.writeIndex, 20);
    EXPECT_EQ(r.rb.readIndex, 12);
}

TEST(RingBuffer, FlushEmptiesAHeldRingBuffer) {
    Ring r(16);
    r.place(21, 9);
    // Flushing drops the 12 held bytes by setting both indices to 0, not by moving the read index
    // up to the write index.
    RingBuffer_Flush(&r.rb);
    EXPECT_EQ(r.rb.readIndex, 0);
    EXPECT_EQ(r.rb.writeIndex, 0);
    EXPECT_EQ(RingBuffer_GetReadAvailable(&r.rb), 0);
    EXPECT_EQ(RingBuffer_GetWriteAvailable(&r.rb), 16);
}

// Every count from 0 to 20 bytes (the small ones are copied inline, in
// moves that may overlap) and a larger one, from every position of a
// 32-byte ring buffer, half full: the write puts exactly the granted bytes
// where the regions say, touching no other, and the read gives them back.
TEST(RingBuffer, WriteAndReadMoveExactlyTheirBytesFromEveryPosition) {
    constexpr int32_t kSize = 32;
    for (int32_t count : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 29}) {
        // Twice the size covers every index, so each storage offset is tried in both halves of the
        // index range.
        for (int32_t start = 0; start < 2 * kSize; ++start) {
            SCOPED_TRACE(::testing::Message() << count << " bytes written at index " << start);
            Ring r(kSize);
            std::memset(r.storage.data(), 0xEE, r.storage.size());
            // Three held bytes leave 29 free, so the largest count fills the ring buffer exactly.
            const int32_t held = 3;
            // The mask keeps the read index in range when start is below 3: start 1 gives 62.
            r.place(start, (start - held) & (2 * kSize - 1));
            const auto data = counting(static_cast<size_t>(count), 0x40);
            const int32_t granted = std::min(count, kSize - held);
            ASSERT_EQ(RingBuffer_Write(&r.rb, data.data(), count), granted);
            EXPECT_EQ(r.rb.writeIndex, (start + granted) & (2 * kSize - 1));
            for (int32_t i = 0; i < kSize; ++i) {
                // Storage offset i lies at this distance past the write position.
                const int32_t past = (i - start) & (kSize - 1);
                // The held bytes are 0xEE as well, so a write that ran over them would be caught
                // here. With start 30, offset 1 is 3 past the start and must hold data[3].
                const unsigned char expected = past < granted ? data[static_cast<size_t>(past)] : 0xEE;
                ASSERT_EQ(r.storage[static_cast<size_t>(i)], expected) << "storage offset " << i;
            }
            r.place(r.rb.writeIndex, start);  // hold just what was written
            // Two extra bytes of 0x11 reveal a read that copies past its count. The data runs from
            // 0x40 to at most 0x5C, so it never equals either filler.
            std::vector<unsigned char> out(static_cast<size_t>(count) + 2, 0x11);
            ASSERT_EQ(RingBuffer_Read(&r.rb, out.data(), count), granted);
            EXPECT_EQ(r.rb.readIndex, r.rb.writeIndex);
            for (int32_t i = 0; i < count + 2; ++i) {
                const unsigned char expected = i < granted ? data[static_cast<size_t>(i)] : 0x11;
                ASSERT_EQ(out[static_cast<size_t>(i)], expected) << "byte " << i << " read";
            }
        }
    }
}

}  // namespace
