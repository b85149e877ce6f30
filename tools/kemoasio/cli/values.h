// Values of options as people write them, checked (and brought to the form
// the option's variable takes) by CLI11 validators, which run before CLI11
// converts the text: a refused value is CLI11's ValidationError, whose
// message is the validator's own words after the option's name.
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

namespace kemoasio_tool {

// A duration in seconds: "90", "1.5", "90s", "500ms", "2m", "1:30" (minutes
// and seconds) or "1:02:03"; empty when the text is none of these.
std::optional<double> parseDuration(const std::string& text);

// Accepts a duration and hands the option its seconds (give it to the
// option with transform(), which lets a validator change the text).
CLI::Validator durationValue();

// A gain in decibels ("-6", "+3.5", "-6dB"), from -100 to +60 dB, handed
// to the option as the number of decibels (give it with transform()).
CLI::Validator decibelsValue();

// Accepts a whole number (a sign and digits).
CLI::Validator wholeNumberValue();

}  // namespace kemoasio_tool
