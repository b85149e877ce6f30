// The sample types the driver can serve, and how a 32-bit sample value is
// stored in each, as a real driver stores that value: Int24LSB keeps its top
// 24 bits, Int16LSB its top 16, Float32LSB holds value / 2^31.
#pragma once

#include <cstddef>
#include <cstdint>

#include "asio_sdk.h"

namespace kemo::virtual_asio {

enum class SampleFormat { Int32LSB, Int16LSB, Int24LSB, Float32LSB };

ASIOSampleType asioSampleType(SampleFormat format);
std::size_t bytesPerSample(SampleFormat format);

// Writes `value` as one sample of `format` at `to`.
void storeSample(SampleFormat format, std::int32_t value, unsigned char* to);
// The 32-bit value a stored sample stands for (Float32LSB: rounded and
// clipped to the 32-bit range).
std::int32_t loadSample(SampleFormat format, const unsigned char* from);

}  // namespace kemo::virtual_asio
