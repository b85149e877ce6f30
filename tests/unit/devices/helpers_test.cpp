// The bounded copy behind every fixed name slot.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "devices/detection_helpers.h"

namespace kemo::devices {
namespace {

struct CopyCase {
    std::size_t length;  // of the text copied into a 64-byte slot
    std::size_t kept;    // characters the slot ends up with
};

TEST(CopyBounded, CutsAt63AndWritesNothingPastTheTerminator) {
    for (const CopyCase c : {CopyCase{0, 0}, {1, 1}, {62, 62}, {63, 63}, {64, 63}, {200, 63}}) {
        char slot[64 + 8];
        std::memset(slot, '#', sizeof slot);
        const std::string text(c.length, 'n');
        copyBounded(slot, 64, text.c_str());
        EXPECT_EQ(std::string(slot), text.substr(0, c.kept)) << c.length;
        for (std::size_t i = c.kept + 1; i < sizeof slot; ++i) ASSERT_EQ(slot[i], '#') << c.length << " byte " << i;
    }
}

TEST(CopyBounded, NullTextBecomesEmpty) {
    char slot[4] = {'#', '#', '#', '#'};
    copyBounded(slot, sizeof slot, nullptr);
    EXPECT_EQ(slot[0], '\0');
    EXPECT_EQ(slot[1], '#');
}

TEST(ChannelNames, FailedCallGivesEmptyName) {
    // The back end is not started here: every name call fails.
    EXPECT_STREQ(inputChannelNameOrEmpty(0, 0), "");
    EXPECT_STREQ(outputChannelNameOrEmpty(0, 0), "");
}

}  // namespace
}  // namespace kemo::devices
