// ASIO_SetLogging, ASIO_ShowStats, ASIO_Version and the line buffer.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KemoASIO.h"
#include "base/log.h"

namespace {

// The callback receives only the text and no context pointer, so the lines have to be collected in
// variables at file level. The fixture empties them before each test.
std::vector<std::string> firstLines;
std::vector<std::string> secondLines;
void KEMOASIO_CALL toFirst(const char* line) { firstLines.emplace_back(line); }
void KEMOASIO_CALL toSecond(const char* line) { secondLines.emplace_back(line); }

class Logging : public testing::Test {
  protected:
    void SetUp() override {
        firstLines.clear();
        secondLines.clear();
    }
    // Logging is switched off so that no callback of this file stays installed for tests that run
    // later in the same program.
    void TearDown() override { ASIO_SetLogging(0, nullptr); }
};

TEST_F(Logging, SetLoggingAlwaysReturnsZero) {
    // The four calls cover on and off, with and without a callback, and a negative enable value.
    EXPECT_EQ(ASIO_SetLogging(1, toFirst), 0);
    EXPECT_EQ(ASIO_SetLogging(0, toFirst), 0);
    EXPECT_EQ(ASIO_SetLogging(1, nullptr), 0);
    EXPECT_EQ(ASIO_SetLogging(-5, nullptr), 0);
    EXPECT_TRUE(firstLines.empty()) << "ASIO_SetLogging writes no line";
}

TEST_F(Logging, ShowStatsWritesOneLineWhileOn) {
    ASIO_SetLogging(1, toFirst);
    ASIO_ShowStats();
    EXPECT_EQ(firstLines, std::vector<std::string>{"ASIO_ShowStats: Nothing to show at present\n"});
}

TEST_F(Logging, DisabledLoggingNeverCallsTheCallback) {
    ASIO_SetLogging(0, toFirst);
    ASIO_ShowStats();
    // The internal writer is called directly too, since it must obey the same switch as the
    // exported functions.
    kemo::log::write("ASIO_Test: %d\n", 1);
    EXPECT_TRUE(firstLines.empty());
}

TEST_F(Logging, AnyNonZeroEnableTurnsLoggingOn) {
    ASIO_SetLogging(7, toFirst);
    ASIO_ShowStats();
    EXPECT_EQ(firstLines.size(), 1u);
}

TEST_F(Logging, NullCallbackWhileEnabledIsSafe) {
    ASIO_SetLogging(1, nullptr);
    ASIO_ShowStats();  // must not call through the null pointer
    kemo::log::write("ASIO_Test: %s\n", "x");
    SUCCEED();
}

TEST_F(Logging, SwitchingCallbacksSendsLaterLinesToTheNewOne) {
    ASIO_SetLogging(1, toFirst);
    ASIO_ShowStats();
    ASIO_SetLogging(1, toSecond);
    // Two lines after the switch against one before it: the unequal counts would expose lines sent
    // to the wrong callback.
    ASIO_ShowStats();
    ASIO_ShowStats();
    EXPECT_EQ(firstLines.size(), 1u);
    EXPECT_EQ(secondLines.size(), 2u);
}

TEST_F(Logging, LongLinesAreCutAtTheBuffer) {
    ASIO_SetLogging(1, toFirst);
    const std::string longName(400, 'n');
    // Guard bytes around the buffer would be overwritten by an unbounded
    // formatter; AddressSanitizer catches it too.
    kemo::log::write("ASIO_GetKemoDevInfo: device %d is %s\n", 3, longName.c_str());
    ASSERT_EQ(firstLines.size(), 1u);
    const std::string& line = firstLines[0];
    // The text before the name takes 33 characters, so 222 of the 400 n's survive and the line
    // ends at 255.
    EXPECT_EQ(line.size(), 255u);
    EXPECT_EQ(line.rfind("ASIO_GetKemoDevInfo: device 3 is nnn", 0), 0u);
    EXPECT_EQ(line.find('\n'), std::string::npos) << "the cut removes the newline with the tail";
}

TEST_F(Logging, LinesUpTo255CharactersAreWhole) {
    ASIO_SetLogging(1, toFirst);
    // 254 characters and the newline make 255, the longest line that passes uncut.
    const std::string body(254, 'b');
    kemo::log::write("%s\n", body.c_str());
    ASSERT_EQ(firstLines.size(), 1u);
    EXPECT_EQ(firstLines[0], body + "\n");
}

TEST_F(Logging, AddressFormatPrintsEightPlaces) {
    ASIO_SetLogging(1, toFirst);
    // Three hex digits are padded on the left with five spaces to eight places, without a 0x
    // prefix or leading zeros.
    kemo::log::write("x = " KEMO_ADDR8 "\n", kemo::log::address(reinterpret_cast<const void*>(0xabc)));
    EXPECT_EQ(firstLines.at(0), "x =      abc\n");
}

TEST(Version, IsTheConstantTextAtAnyTime) {
    const char* first = ASIO_Version();
    EXPECT_STREQ(first, "2.36.0.3");
    ASIO_Terminate();
    // EXPECT_EQ on two char pointers compares addresses, so this asks for the same string object
    // after a terminate, not just equal text.
    EXPECT_EQ(ASIO_Version(), first);
    EXPECT_EQ(ASIO_Version(), first);
}

}  // namespace
