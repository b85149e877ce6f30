// Virtual driver descriptions for the tool tests: a Fast Track Ultra and a
// generic device, with the signal each test needs on their inputs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

namespace kemo::tooltest {

// Device 1: a Fast Track Ultra on its USB 2.0 driver (8 in, 8 out);
// device 2: a generic "Test Box" (4 in, 4 out). Both carry `signal`.
inline std::string twoDevices(const std::string& signal) {
    return R"({"devices":[
      {"name":"M-Audio USB 2.0 ASIO",
       "inputs":["Mic/Inst 1","Mic/Inst 2","Mic/Inst 3","Mic/Inst 4","Line 5","Line 6","S/PDIF In L","S/PDIF In R"],
       "outputs":["Out 1","Out 2","Out 3","Out 4","Out 5","Out 6","S/PDIF Out L","S/PDIF Out R"],
       "signal":")" +
           signal + R"("},
      {"name":"Test Box","inputs":["A","B","C","D"],"outputs":["W","X","Y","Z"],"signal":")" +
           signal + R"("}]})";
}

// What the "counter" signal puts on device channel c (0-based) at frame n.
inline int32_t counterSample(int channel, int64_t frame) {
    return static_cast<int32_t>(channel * 16777216 + frame % 16777216);
}

// A 32-bit sample as a file of `bits` integer bits keeps it, read back as
// 32 bits: rounded to the nearest step (halves upwards), saturated at the
// top step.
inline int32_t keptIn(int32_t sample, int bits) {
    if (bits >= 32) return sample;
    const double step = std::ldexp(1.0, 32 - bits);
    const double rounded = std::floor(static_cast<double>(sample) / step + 0.5) * step;
    return static_cast<int32_t>(std::min(rounded, 2147483648.0 - step));
}

}  // namespace kemo::tooltest
