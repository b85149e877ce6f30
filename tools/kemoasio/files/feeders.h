// Where the frames of the outputs come from and where input frames go:
// an audio file split into pairs, and input pairs joined into one file.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "files/audio_file.h"

namespace kemoasio_tool {

// Hands the pairs of output channels that a channel map makes of a file to
// one output port each. Ports may ask at different times; the file is read once.
class FilePairs {
  public:
    // map: for each output channel, the 0-based file channel it plays (-1
    // silence); an even number of entries, each below the file's channels.
    FilePairs(AudioReader& reader, std::vector<int> map);
    // Up to max frames of pair k (two int16 each); 0 at the end of the file.
    int64_t produce(size_t pair, int16_t* frames, int64_t max);

  private:
    bool readMore(int64_t frames);

    AudioReader& reader_;
    std::vector<int> map_;
    std::vector<std::deque<int16_t>> queues_;
    std::vector<int16_t> block_;
    bool ended_ = false;
};

// Joins the input pairs (or the one channel kept of each), which arrive
// port by port, into one multichannel file: frames are written once every
// pair has delivered them, as interleaved frames of width * pairs samples,
// into `write`.
class PairJoiner {
  public:
    using Write = std::function<void(const int32_t* frames, int64_t count)>;
    // width: the channels each pair gives, 2, or 1 for a mono recording.
    PairJoiner(Write write, size_t pairs, int width);
    void add(size_t pair, const int32_t* frames, int64_t count);
    // Frames that only some pairs delivered (after Ctrl-C) are left out.
    int64_t leftOut() const;

  private:
    void flush();

    Write write_;
    size_t width_;
    std::vector<std::deque<int32_t>> queues_;
    std::vector<int32_t> block_;
};

}  // namespace kemoasio_tool
