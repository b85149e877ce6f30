// The header seen from C agrees with the header seen from C++.
#include <cstddef>

#include <gtest/gtest.h>

#include "KemoASIO.h"

extern "C" {
int kemo_c_header_values(void);
size_t kemo_c_rwbl_size(void);
size_t kemo_c_rwbl_devid_offset(void);
size_t kemo_c_generic_info_size(void);
size_t kemo_c_generic_setup_size(void);
int kemo_c_function_types(void);
}

using namespace kemoasio;

TEST(CHeader, ConstantsMatchScopedEnums) {
    const int fromCxx =
        static_cast<int>(InputSource::Digital) * 1 + static_cast<int>(OutputDestination::Digital) * 10 +
        static_cast<int>(ChannelPair::Digital) * 100 + static_cast<int>(StreamDirection::Output) * 1000 +
        static_cast<int>(KnownDeviceId::USBPre2) * 10000 + static_cast<int>(OutputDestination::Ac3) * 100000 +
        static_cast<int>(ChannelPair::Ac3) * 1000000;
    // Each constant is one digit with its own decimal place, so a mismatch shows which one
    // differs: the sum is 5651785, where the last 5 is the digital source.
    EXPECT_EQ(kemo_c_header_values(), fromCxx);
    // The literal values catch a change made alike in both languages.
    EXPECT_EQ(kemo_c_header_values(), 5 + 80 + 700 + 1000 + 50000 + 600000 + 5000000);
}

TEST(CHeader, RecordLayoutsAgree) {
    EXPECT_EQ(kemo_c_rwbl_size(), sizeof(Rwbl));
    EXPECT_EQ(kemo_c_rwbl_devid_offset(), offsetof(Rwbl, devId));
    // Fixed sizes, unlike the comparisons above, also fail when the C and C++ layouts change
    // together.
    EXPECT_EQ(kemo_c_generic_info_size(), 133380u);
    EXPECT_EQ(kemo_c_generic_setup_size(), 168u);
    EXPECT_EQ(kemo_c_function_types(), 1);
}
