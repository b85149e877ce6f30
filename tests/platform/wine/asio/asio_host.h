// What the tests on the real ASIO path share: the preset the virtual ASIO
// driver was registered from (on_preset.sh), the host's records, and the
// library's log lines. The program links KemoASIO.dll as a host does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KemoASIO.h"
#include "KemoASIO_RingBuffer.h"

namespace asio_test {

// The file name of the description KEMOASIO_ASIO_DRIVERS names ("ftu.json"),
// and the whole path.
std::string presetName();
std::string presetPath();

// A host record with storage of its own; `bytes` a power of two.
struct Record {
    Record(int direction, int chans, std::int32_t bytes);
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;
    Rwbl rwbl{};
    std::vector<unsigned char> storage;
};

// Waits until `bytes` can be read from the record; false after `ms`.
bool waitForReadable(Rwbl& record, std::int32_t bytes, int ms);
// Reads exactly `frames` input frames (two int32 samples each) within `ms`.
bool readFrames(Rwbl& record, std::vector<std::int32_t>& samples, std::size_t frames, int ms);

// The library's log lines while a Logging object lives.
class Logging {
  public:
    Logging();
    ~Logging();
    Logging(const Logging&) = delete;
    Logging& operator=(const Logging&) = delete;
    const std::vector<std::string>& lines() const;
    bool has(const std::string& line) const;
    std::string all() const;
};

// The counter signal: device input channel c at frame n.
inline std::int32_t counter(int channel, std::uint64_t frame) {
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(channel) << 24) |
                                     static_cast<std::uint32_t>(frame & 0xFFFFFFu));
}

// `frames` frames of 16-bit stereo noise from `seed`; no sample is 0, so
// each is told apart from silence.
std::vector<std::int16_t> noise(std::size_t frames, std::uint32_t seed);

// The first frame of the input frames (two int32 samples each) that is not
// silent; the frame count when every one is.
std::size_t firstSound(const std::vector<std::int32_t>& frames);

// Plays `pattern` on outputs `outs` of generic device 1, named `deviceName`,
// and records its inputs `ins` (both 1-based) for `recordFrames` frames
// within `ms`: the typical road of a loopback test. Fails the test on any
// refusal of the library's.
void roundTrip(const char* deviceName, const std::vector<std::int16_t>& pattern, const int (&ins)[2],
               const int (&outs)[2], std::vector<std::int32_t>& frames, std::size_t recordFrames, int ms);

// Opens an input stream of `model` from `source` and expects the library to
// refuse it: -1, no handle, and `logLine` among its log lines.
void expectInputOpenRefused(int model, int source, const std::string& logLine);

}  // namespace asio_test
