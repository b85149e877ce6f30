/*
 * Maps each sample format to its ASIO type and size, and converts samples between a 32-bit value
 * and stored bytes. storeSample shifts the value down and writes it low byte first; loadSample
 * gathers the bytes and shifts them back up. The two must stay mirror images, with byte counts
 * that match bytesPerSample.
 */
#include "sample_format.h"

#include <cmath>
#include <cstring>

namespace kemo::virtual_asio {

namespace {
constexpr double kTwoTo31 = 2147483648.0;
}  // namespace

ASIOSampleType asioSampleType(SampleFormat format) {
    switch (format) {
    case SampleFormat::Int16LSB: return ASIOSTInt16LSB;
    case SampleFormat::Int24LSB: return ASIOSTInt24LSB;
    case SampleFormat::Float32LSB: return ASIOSTFloat32LSB;
    // Leaves the switch to share the final 32-bit return.
    case SampleFormat::Int32LSB: break;
    }
    return ASIOSTInt32LSB;
}

std::size_t bytesPerSample(SampleFormat format) {
    switch (format) {
    case SampleFormat::Int16LSB: return 2;
    case SampleFormat::Int24LSB: return 3;
    case SampleFormat::Float32LSB:
    case SampleFormat::Int32LSB: break;
    }
    return 4;
}

// Little-endian byte by byte, so that the 3-byte type needs no special case
// and the layout does not depend on the machine's.
void storeSample(SampleFormat format, std::int32_t value, unsigned char* to) {
    std::uint32_t bits = static_cast<std::uint32_t>(value);
    std::size_t bytes = 4;
    switch (format) {
    case SampleFormat::Int16LSB:
        // 0x12345678 becomes 0x1234, stored as the bytes 34 12.
        bits >>= 16;
        bytes = 2;
        break;
    case SampleFormat::Int24LSB:
        bits >>= 8;
        bytes = 3;
        break;
    case SampleFormat::Float32LSB: {
        // The division is exact in double; narrowing to float then rounds, so INT32_MAX is stored
        // as 1.0.
        const float f = static_cast<float>(static_cast<double>(value) / kTwoTo31);
        std::memcpy(&bits, &f, sizeof bits);
        break;
    }
    case SampleFormat::Int32LSB: break;
    }
    for (std::size_t i = 0; i < bytes; ++i) to[i] = static_cast<unsigned char>(bits >> (8 * i));
}

std::int32_t loadSample(SampleFormat format, const unsigned char* from) {
    const std::size_t bytes = bytesPerSample(format);
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < bytes; ++i) bits |= static_cast<std::uint32_t>(from[i]) << (8 * i);
    switch (format) {
    // The shift puts the sample's sign bit at bit 31 and leaves the lost low bits zero: 34 12
    // loads as 0x12340000.
    case SampleFormat::Int16LSB: return static_cast<std::int32_t>(bits << 16);
    case SampleFormat::Int24LSB: return static_cast<std::int32_t>(bits << 8);
    case SampleFormat::Float32LSB: {
        float f = 0;
        std::memcpy(&f, &bits, sizeof f);
        const double scaled = std::nearbyint(static_cast<double>(f) * kTwoTo31);
        if (!(scaled > -kTwoTo31)) return INT32_MIN;  // also NaN
        // 1.0 scales to 2^31, one above INT32_MAX. Both range checks must precede the cast, which
        // is undefined for values that do not fit.
        if (scaled >= kTwoTo31) return INT32_MAX;
        return static_cast<std::int32_t>(scaled);
    }
    case SampleFormat::Int32LSB: break;
    }
    return static_cast<std::int32_t>(bits);
}

}  // namespace kemo::virtual_asio
