// The texts that log lines print for error codes and selection values.
#include "base/names.h"

#include <string>

#include <gtest/gtest.h>

namespace {

// One row of the tables below: a lookup, the short name that labels it in test names, the value to
// pass and the text it must return.
struct NameCase {
    // The name functions all take an int and return a C string, so one test body serves them all,
    // including values that no enum has.
    const char* (*lookup)(int);
    const char* lookupName;
    int value;
    const char* expected;
};

// Joins the label and the row's index, because a test name may hold only letters, digits and
// underscores and the minus sign of -9999 is not allowed. The index counts through a whole suite
// and not per lookup: the first "chans" row follows four "direction" rows and becomes chans_4.
std::string caseName(const testing::TestParamInfo<NameCase>& info) {
    return std::string(info.param.lookupName) + "_" + std::to_string(info.index);
}

class NameLookup : public testing::TestWithParam<NameCase> {};

TEST_P(NameLookup, GivesTheLogText) {
    const NameCase& c = GetParam();
    // Compares the characters; EXPECT_EQ would compare the two pointers.
    EXPECT_STREQ(c.lookup(c.value), c.expected);
}

// The rows sit on the edges of the named range: -10000 and -9972 have names, while their outer
// neighbours -10001 and -9971 give "Unknown error". So do positive numbers; 0 has its own text.
INSTANTIATE_TEST_SUITE_P(ErrorNames, NameLookup,
                         testing::Values(NameCase{kemo::base::paErrorName, "pa", 0, "No Error"},
                                         NameCase{kemo::base::paErrorName, "pa", -10000, "paNotInitialized"},
                                         NameCase{kemo::base::paErrorName, "pa", -9999, "paUnanticipatedHostError"},
                                         NameCase{kemo::base::paErrorName, "pa", -9998, "paInvalidChannelCount"},
                                         NameCase{kemo::base::paErrorName, "pa", -9988, "paBadStreamPtr"},
                                         NameCase{kemo::base::paErrorName, "pa", -9985, "paDeviceUnavailable"},
                                         NameCase{kemo::base::paErrorName, "pa", -9984,
                                                  "paIncompatibleHostApiSpecificStreamInfo"},
                                         NameCase{kemo::base::paErrorName, "pa", -9982, "paStreamIsNotStopped"},
                                         NameCase{kemo::base::paErrorName, "pa", -9973, "paIncompatibleStreamHostApi"},
                                         NameCase{kemo::base::paErrorName, "pa", -9972, "paBadBufferPtr"},
                                         NameCase{kemo::base::paErrorName, "pa", -9971, "Unknown error"},
                                         NameCase{kemo::base::paErrorName, "pa", -10001, "Unknown error"},
                                         NameCase{kemo::base::paErrorName, "pa", 1, "Unknown error"},
                                         NameCase{kemo::base::paErrorName, "pa", 12345, "Unknown error"}),
                         caseName);

// Each lookup is tried with its last named value, the value just after it and a negative one, so a
// missing bounds check would show. The spellings differ between lookups and are compared exactly:
// "AC-3" and "AESEBU" for chans, "AC3" and "AES/EBU" for dest. A new name moves the first
// "Unknown" value of its lookup. The lowest int is written as -2147483647 - 1 because 2147483648
// alone does not fit an int.
INSTANTIATE_TEST_SUITE_P(
    EnumNames, NameLookup,
    testing::Values(
        NameCase{kemo::base::directionName, "direction", 0, "Input"},
        NameCase{kemo::base::directionName, "direction", 1, "Output"},
        NameCase{kemo::base::directionName, "direction", 2, "Unknown"},
        NameCase{kemo::base::directionName, "direction", -1, "Unknown"},
        NameCase{kemo::base::chansName, "chans", 0, "Analog 1-2"},
        NameCase{kemo::base::chansName, "chans", 3, "Analog 7-8"},
        NameCase{kemo::base::chansName, "chans", 4, "S/PDIF"}, NameCase{kemo::base::chansName, "chans", 5, "AC-3"},
        NameCase{kemo::base::chansName, "chans", 6, "AESEBU"}, NameCase{kemo::base::chansName, "chans", 7, "DIGITAL"},
        NameCase{kemo::base::chansName, "chans", 8, "Unknown"}, NameCase{kemo::base::chansName, "chans", -1, "Unknown"},
        NameCase{kemo::base::srcName, "src", 0, "None"}, NameCase{kemo::base::srcName, "src", 1, "Mic"},
        NameCase{kemo::base::srcName, "src", 2, "Line"}, NameCase{kemo::base::srcName, "src", 3, "S/PDIF"},
        NameCase{kemo::base::srcName, "src", 4, "AES/EBU"}, NameCase{kemo::base::srcName, "src", 5, "Digital"},
        NameCase{kemo::base::srcName, "src", 6, "Unknown"}, NameCase{kemo::base::srcName, "src", -7, "Unknown"},
        NameCase{kemo::base::destName, "dest", 0, "None"}, NameCase{kemo::base::destName, "dest", 1, "Analog 1-2"},
        NameCase{kemo::base::destName, "dest", 4, "Analog 1-8"}, NameCase{kemo::base::destName, "dest", 5, "S/PDIF"},
        NameCase{kemo::base::destName, "dest", 6, "AC3"}, NameCase{kemo::base::destName, "dest", 7, "AES/EBU"},
        NameCase{kemo::base::destName, "dest", 8, "Digital"}, NameCase{kemo::base::destName, "dest", 9, "Unknown"},
        NameCase{kemo::base::destName, "dest", -2147483647 - 1, "Unknown"}),
    caseName);

}  // namespace
