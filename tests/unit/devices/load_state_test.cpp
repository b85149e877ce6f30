// What the library answers before its first ASIO_Initialize. Its own
// program, so the tables are as loading left them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KemoASIO.h"
#include "support/log_capture.h"

namespace kemo::test {
namespace {

TEST(BeforeInitialize, NoModelIsPresent) {
    LogCapture log;
    for (int model = 0; model < 6; ++model) EXPECT_EQ(ASIO_FindKemoDevice(model), -1) << model;
    const std::vector<std::string> expected = {
        "ASIO_FindKemoDevice: MOTU Traveler Not Found. Device ID = -1.\n",
        "ASIO_FindKemoDevice: MOTU TravelerMK3 Not Found. Device ID = -1.\n",
        "ASIO_FindKemoDevice: MOTU 4Pre Not Found. Device ID = -1.\n",
        "ASIO_FindKemoDevice: M-Audio Fast Track Ultra Not Found. Device ID = -1.\n",
        "ASIO_FindKemoDevice: Sound Devices USBPre Not Found. Device ID = -1.\n",
        "ASIO_FindKemoDevice: Sound Devices USBPre2 Not Found. Device ID = -1.\n",
    };
    EXPECT_EQ(log.lines(), expected);
}

}  // namespace
}  // namespace kemo::test
