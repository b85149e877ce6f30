// Durations as people write them, including the long ones no test records.
#include <gtest/gtest.h>

#include "cli/values.h"

using namespace kemoasio_tool;

TEST(ToolValues, DurationsInEveryForm) {
    // Colon fields count from the right: 1:02:03 is 3600 + 120 + 3 = 3723 seconds.
    const struct {
        const char* text;
        double seconds;
    } accepted[] = {{"90", 90},   {"1.5", 1.5},      {"90s", 90},       {"500ms", 0.5}, {"2m", 120},
                    {"1:30", 90}, {"0:00.25", 0.25}, {"1:02:03", 3723}, {"1h", 3600},   {"0.5m", 30}};
    for (const auto& c : accepted) {
        SCOPED_TRACE(c.text);
        const auto seconds = parseDuration(c.text);
        // Must be fatal, because the next line dereferences the optional; a failure here also
        // skips the remaining forms.
        ASSERT_TRUE(seconds.has_value());
        EXPECT_DOUBLE_EQ(*seconds, c.seconds);
    }
    // Near misses of the accepted forms: 1:60 has a seconds field of 60, and 1.5:00 a fraction
    // before the last field.
    for (const char* refused : {"", "abc", "-5", "5x", "1:60", "1:2:3:4", "1.5:00", "ms", "1:", ":30", "1e3"}) {
        SCOPED_TRACE(refused);
        EXPECT_FALSE(parseDuration(refused).has_value());
    }
}
