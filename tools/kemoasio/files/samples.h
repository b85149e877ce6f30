// Sample conversions between the stream's formats and a file's. The inputs
// deliver 32-bit integers, the outputs take 16-bit ones; a file holds 16,
// 24 or 32 bits or floats. Narrowing rounds to the nearest step (halves
// upwards) and saturates at full scale instead of cutting bits off: cutting
// would move every sample that a float driver delivers a hair below its
// step (s * 65536 - 1) one whole step down. Floats are value / 2^31, full
// scale 1.0.
#pragma once

#include <cmath>
#include <cstdint>

namespace kemoasio_tool {

// The nearest multiple of 2^drop, saturated, as that many bits fewer.
inline int32_t roundedDown(int32_t sample, int drop) {
    const int64_t top = (INT64_C(1) << (31 - drop)) - 1;
    const int64_t value = (static_cast<int64_t>(sample) + (INT64_C(1) << (drop - 1))) >> drop;
    return static_cast<int32_t>(value > top ? top : value);
}

// A 32-bit sample as the 16-bit sample it carries.
inline int16_t to16(int32_t sample) { return static_cast<int16_t>(roundedDown(sample, 16)); }

// A 32-bit sample rounded to 24 bits, kept in the top 24 bits of 32 (as
// libsndfile takes a 24-bit sample from an int).
inline int32_t to24InTop(int32_t sample) {
    return static_cast<int32_t>(static_cast<uint32_t>(roundedDown(sample, 8)) << 8);
}

// A 32-bit sample as a float of full scale 1.0.
inline float toFloat(int32_t sample) { return static_cast<float>(static_cast<double>(sample) / 2147483648.0); }

// A float of full scale 1.0 as a 16-bit sample: rounded (halves upwards),
// saturated; NaN is silence.
inline int16_t floatTo16(float value) {
    const double scaled = std::floor(static_cast<double>(value) * 32768.0 + 0.5);
    if (std::isnan(scaled)) return 0;
    return static_cast<int16_t>(scaled > 32767.0 ? 32767.0 : scaled < -32768.0 ? -32768.0 : scaled);
}

}  // namespace kemoasio_tool
