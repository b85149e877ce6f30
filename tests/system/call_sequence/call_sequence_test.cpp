// A host that calls the exported functions in random order, with valid and
// invalid arguments, on the virtual drivers with their clock threads
// running: fixed seeds, a bounded number of calls, a watchdog.
//
// The promise under test: once ASIO_CloseAudioStream has returned, whatever
// it returned, the library never touches that record again (nor, once
// ASIO_Terminate has returned, any record). The host copies each such
// record and its storage when the call returns and compares them some calls
// later, then frees them: a pass that wrote into one shows as a changed
// byte, under AddressSanitizer as a use after free once it is freed, under
// ThreadSanitizer as a race with the host's comparison. What the input
// records hold is checked too: on the counter signal both samples of a
// frame carry the same frame number, so a torn frame shows at once.
#include <cstdio>
#include <optional>

#include <gtest/gtest.h>

#include "host.h"
#include "support/test_env.h"
#include "watchdog.h"

namespace kemo::test::call_sequence {

namespace {

class CallSequence : public ::testing::TestWithParam<unsigned> {};

TEST_P(CallSequence, NoRecordTouchedAfterCloseNoHangNoTornFrame) {
    ScopedEnv env("KEMOASIO_VIRTUAL_DRIVERS", std::nullopt);
    Watchdog watchdog;
    Host host(GetParam(), watchdog);
    host.run();
    host.finish();
    RecordProperty("accepted_opens", host.accepted());
    RecordProperty("records_checked", host.closesChecked());
    std::printf("seed %u: %d opens accepted, %d closed records compared\n", GetParam(), host.accepted(),
                host.closesChecked());
    // The sequence must have reached the library's streams, not only its refusals.
    EXPECT_GT(host.accepted(), 20) << "too few opens accepted for the sequence to mean much";
}

INSTANTIATE_TEST_SUITE_P(Seeds, CallSequence, ::testing::Values(1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u));

}  // namespace
}  // namespace kemo::test::call_sequence
