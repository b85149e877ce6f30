// Where the frames of the outputs come from and where input frames go:
// an audio file split into pairs, and input pairs joined into one file.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "files/audio_file.h"

namespace kemoasio_tool {

// Hands the pairs of a file (or a mono file on both channels) to one output
// port each. Ports may ask at different times; the file is read once.
class FilePairs {
  public:
    FilePairs(AudioReader& reader, size_t pairs);
    // Up to max frames of pair k (two int16 each); 0 at the end of the file.
    int64_t produce(size_t pair, int16_t* frames, int64_t max);

  private:
    bool readMore(int64_t frames);

    AudioReader& reader_;
    std::vector<std::deque<int16_t>> queues_;
    std::vector<int16_t> block_;
    bool ended_ = false;
};

// Joins the input pairs, which arrive port by port, into one multichannel
// file: frames are written once every pair has delivered them, as
// interleaved frames of 2 * pairs samples, into `write`.
class PairJoiner {
  public:
    using Write = std::function<void(const int32_t* frames, int64_t count)>;
    PairJoiner(Write write, size_t pairs);
    void add(size_t pair, const int32_t* frames, int64_t count);
    // Frames that only some pairs delivered (after Ctrl-C) are left out.
    int64_t leftOut() const;

  private:
    void flush();

    Write write_;
    std::vector<std::deque<int32_t>> queues_;
    std::vector<int32_t> block_;
};

}  // namespace kemoasio_tool
