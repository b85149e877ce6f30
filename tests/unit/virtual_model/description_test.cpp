// The description parser: what it accepts, and how it names what is wrong.
#include "virtual_model/description.h"

#include <string>

#include <gtest/gtest.h>

#include "backend/backend.h"
#include "support/log_capture.h"
#include "support/test_env.h"
#include "support/virtual_env.h"

namespace kemo::backend {
namespace {

using namespace virtual_model;

// Parses one document with two devices that differ in which optional fields they give: A sets
// latency, signal and silentAfterFrames, and B leaves them out so the defaults show. B's asio
// object and the top-level comment must not make the parse fail.
TEST(Description, ReadsEveryFieldAndDefaults) {
    Description d;
    std::string problem;
    ASSERT_TRUE(parseDescription(R"({
        "devices": [
          { "name": "A", "inputs": ["In 1", "In 2"], "outputs": [], "defaultLowInputLatency": 0.01, "signal": "loopback",
            "silentAfterFrames": 4800 },
          { "name": "B", "inputs": [], "outputs": ["Out 1"], "asio": { "sampleType": "Int16LSB", "comment": "for the virtual ASIO driver only" } }
        ],
        "faults": { "openStream": -9985, "terminate": -9999 },
        "comment": "unknown top-level fields are ignored"
      })",
                                 d, problem))
        << problem;
    // ASSERT rather than EXPECT, because the lines below index devices[0] and devices[1] and would
    // read past the end of a shorter vector.
    ASSERT_EQ(d.devices.size(), 2u);
    EXPECT_EQ(d.devices[0].name, "A");
    EXPECT_EQ(d.devices[0].inputs, (std::vector<std::string>{"In 1", "In 2"}));
    EXPECT_TRUE(d.devices[0].outputs.empty());
    EXPECT_DOUBLE_EQ(d.devices[0].defaultLowInputLatency, 0.01);
    EXPECT_EQ(d.devices[0].signal, Signal::Loopback);
    // B gives no latency, so 0.005 is the parser's default and not a value from the text; the
    // Counter signal below is a default in the same way.
    EXPECT_DOUBLE_EQ(d.devices[1].defaultLowInputLatency, 0.005);
    EXPECT_EQ(d.devices[1].signal, Signal::Counter);
    EXPECT_EQ(d.devices[0].silentAfterFrames, 4800u);
    // 0 is what an absent key leaves here. A document cannot write it out: the table of bad cases
    // has an explicit 0 refused.
    EXPECT_EQ(d.devices[1].silentAfterFrames, 0u);
    // The JSON key openStream is read back through FaultCall::OpenStream, with the code unchanged.
    EXPECT_EQ(d.fault(FaultCall::OpenStream), -9985);
    EXPECT_EQ(d.fault(FaultCall::Terminate), -9999);
    // A call that the faults object does not list reads as 0, so 0 stands for no fault.
    EXPECT_EQ(d.fault(FaultCall::StartStream), 0);
}

// A channel name over the limit is shortened rather than refused, and the cut falls on a character
// boundary so that what remains is still valid UTF-8.
TEST(Description, CutsChannelNamesToAsioLengthNotInsideACharacter) {
    Description d;
    std::string problem;
    // 30 ASCII characters, then a two-byte character that would end at byte 32.
    const std::string longName = std::string(30, 'x') + "\xc3\xa9" + "tail";
    // The device name of 70 bytes and the channel name of 36 bytes (30 + 2 + 4) are spliced into
    // one document, so a single parse shows that the limit applies to channels and not to devices.
    ASSERT_TRUE(parseDescription(R"({"devices":[{"name":")" + std::string(70, 'D') + R"(","inputs":[")" + longName +
                                     R"(", "short"],"outputs":[]}]})",
                                 d, problem))
        << problem;
    EXPECT_EQ(d.devices[0].name.size(), 70u);  // driver names are kept whole
    // Bytes 31 and 32 are the two halves of one character. Keeping 31 bytes would leave the first
    // half alone, so the whole character goes and 30 bytes remain.
    EXPECT_EQ(d.devices[0].inputs[0], std::string(30, 'x'));
    EXPECT_EQ(d.devices[0].inputs[1], "short");
}

// One refused document and the text it must produce; each instance of the parameterised test below
// gets one.
struct BadCase {
    // A std::string and not a C string, because two cases hold a real NUL byte in the middle and
    // the text after it has to reach the parser too.
    std::string text;
    const char* problem;  // the whole problem text
};

// Empty on purpose: it only ties the BadCase parameter to the test, and the cases come from the
// INSTANTIATE_TEST_SUITE_P table.
class BadDescription : public ::testing::TestWithParam<BadCase> {};

// A refusal is a false result plus a text in problem that starts with the path of the offending
// field.
TEST_P(BadDescription, IsRefusedNamingTheField) {
    Description d;
    std::string problem;
    EXPECT_FALSE(parseDescription(GetParam().text, d, problem));
    // Compared as a whole, so a change to any wording in the parser needs the same change in the
    // table below.
    EXPECT_EQ(problem, GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadDescription,
    ::testing::Values(
        BadCase{"", "(document): not valid JSON at line 1, column 1"},
        BadCase{"{\n  \"devices\": [,]\n}", "(document): not valid JSON at line 2, column 15"},
        BadCase{"[]", "(document): expected an object, found an array"}, BadCase{"{}", "devices: missing"},
        BadCase{R"({"devices": {}})", "devices: expected an array of devices, found an object"},
        BadCase{R"({"devices": [3]})", "devices[0]: expected an object, found a number"},
        BadCase{R"({"devices": [{"inputs": [], "outputs": []}]})", "devices[0].name: missing"},
        BadCase{R"({"devices": [{"name": 5, "inputs": [], "outputs": []}]})",
                "devices[0].name: expected a string, found a number"},
        BadCase{R"({"devices": [{"name": "A", "outputs": []}]})", "devices[0].inputs: missing"},
        BadCase{R"({"devices": [{"name": "A", "inputs": [], "outputs": "none"}]})",
                "devices[0].outputs: expected an array of channel names, found a string"},
        BadCase{R"({"devices": [{"name": "A", "inputs": [], "outputs": []},
                                {"name": "B", "inputs": ["1", null], "outputs": []}]})",
                "devices[1].inputs[1]: expected a string, found null"},
        BadCase{R"({"devices": [{"name": "A", "inputs": [], "outputs": [], "defaultLowInputLatency": "5ms"}]})",
                "devices[0].defaultLowInputLatency: expected a number of seconds, found a string"},
        BadCase{R"({"devices": [{"name": "A", "inputs": [], "outputs": [], "defaultLowInputLatency": -1}]})",
                "devices[0].defaultLowInputLatency: must be 0 or more seconds"},
        BadCase{R"({"devices": [{"name": "A", "inputs": [], "outputs": [], "signal": "noise"}]})",
                "devices[0].signal: unknown signal \"noise\" (counter, silence, loopback or sine)"},
        BadCase{R"({"devices": [{"name": "A", "inputs": [], "outputs": [], "signal": true}]})",
                "devices[0].signal: expected a string, found a boolean"},
        BadCase{R"({"devices": [{"name": "A", "inputs": [], "outputs": [], "silentAfterFrames": "1s"}]})",
                "devices[0].silentAfterFrames: expected a number of frames, found a string"},
        BadCase{R"({"devices": [{"name": "A", "inputs": [], "outputs": [], "silentAfterFrames": 0}]})",
                "devices[0].silentAfterFrames: must be a number of frames above 0"},
        BadCase{R"({"devices": [{"name": "A", "inputs": [], "outputs": [], "silentAfterFrames": -256}]})",
                "devices[0].silentAfterFrames: must be a number of frames above 0"},
        BadCase{R"({"devices": [{"name": "A", "inputs": [], "outputs": [], "silentAfterFrames": 256.5}]})",
                "devices[0].silentAfterFrames: must be a number of frames above 0"},
        BadCase{R"({"devices": [], "faults": []})", "faults: expected an object, found an array"},
        BadCase{R"({"devices": [], "faults": {"openstream": -9985}})", "faults.openstream: unknown call"},
        BadCase{R"({"devices": [], "faults": {"openStream": "-9985"}})",
                "faults.openStream: expected an integer error code, found a string"},
        BadCase{R"({"devices": [], "faults": {"openStream": -99.5}})",
                "faults.openStream: expected an integer error code, found a number"},
        BadCase{R"({"devices": [], "faults": {"openStream": 3}})",
                "faults.openStream: must be a negative PortAudio error code (or 0)"},
        BadCase{R"({"devices": [], "faults": {"openStream": 18446744073709551615}})",
                "faults.openStream: must be a negative PortAudio error code (or 0)"},
        BadCase{R"({"devices": [], "faults": {"openStream": 9223372036854775808}})",
                "faults.openStream: must be a negative PortAudio error code (or 0)"},
        BadCase{std::string(R"({"devices": []})") + '\0' + "garbage", "(document): NUL byte at line 1, column 16"},
        BadCase{std::string("{\n") + '\0' + "}", "(document): NUL byte at line 2, column 1"},
        BadCase{R"({"devices": [{"name": "MOTU Audio ASIO\u0000junk", "inputs": [], "outputs": []}]})",
                "devices[0].name: contains a NUL character"},
        BadCase{R"({"devices": [{"name": "A", "inputs": ["In\u00001"], "outputs": []}]})",
                "devices[0].inputs[0]: contains a NUL character"},
        // The reason is one log line whatever the document's keys and values hold.
        BadCase{R"({"devices": [], "faults": {"a\nb\u0001": -1}})", "faults.a\\nb\\x01: unknown call"},
        BadCase{R"({"devices": [{"name": "A", "inputs": [], "outputs": [], "signal": "a\tb"}]})",
                "devices[0].signal: unknown signal \"a\\tb\" (counter, silence, loopback or sine)"}));

// loadDescription reports a file it cannot open through the same false result and problem text as
// a parse error, with (file) in place of a field path.
TEST(Description, MissingFileIsAProblem) {
    Description d;
    std::string problem;
    EXPECT_FALSE(loadDescription("/nonexistent-kemoasio-dir/none.json", d, problem));
    // rfind with position 0 can only match at the start, so it tests for a prefix; whatever
    // follows it in the text is left open.
    EXPECT_EQ(problem.rfind("(file): cannot be opened", 0), 0u) << problem;
}

// Through the back end: the start fails with one log line naming file and field.
TEST(Description, ProblemFailsTheStartWithOneLogLine) {
    // Valid JSON with a wrong type in one place, the number 1 as a channel name, so the start gets
    // as far as checking fields.
    const char* bad = R"({"devices": [{"name": "A", "inputs": [1], "outputs": []}]})";
    test::VirtualDrivers drivers(bad);
    test::LogCapture log;
    // A bad description comes out of initialize as a host error code; the detail is only in the
    // log line checked next.
    EXPECT_EQ(initialize(), paUnanticipatedHostError);
    // Exactly one line, and ASSERT because lines()[0] is read next; the transcript shows what was
    // logged if the count is off.
    ASSERT_EQ(log.lines().size(), 1u) << log.transcript();
    EXPECT_EQ(log.lines()[0], "ASIO_Initialize: Error in virtual driver description " + drivers.path() +
                                  ": devices[0].inputs[0]: expected a string, found a number\n");
    // Not started: nothing to terminate, and the back end answers as before a start.
    EXPECT_EQ(deviceCount(), paNotInitialized);
    // paNotInitialized shows that the failed start left nothing half open, so a caller need not
    // pair it with terminate.
    EXPECT_EQ(terminate(), paNotInitialized);
}

// The same path through initialize as the test above, but failing before there is any text to
// parse. The variable is set directly to a path that does not exist.
TEST(Description, MissingFileFailsTheStart) {
    test::ScopedEnv env("KEMOASIO_VIRTUAL_DRIVERS", "/nonexistent-kemoasio-dir/none.json");
    test::LogCapture log;
    EXPECT_EQ(initialize(), paUnanticipatedHostError);
    ASSERT_EQ(log.lines().size(), 1u) << log.transcript();
    // Only the beginning is compared, up to "cannot be opened", so the test does not depend on how
    // the line ends.
    EXPECT_EQ(log.lines()[0].rfind("ASIO_Initialize: Error in virtual driver description "
                                   "/nonexistent-kemoasio-dir/none.json: (file): cannot be opened",
                                   0),
              0u)
        << log.lines()[0];
    EXPECT_EQ(terminate(), paNotInitialized);
}

}  // namespace
}  // namespace kemo::backend
