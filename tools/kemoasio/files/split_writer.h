// A recording written as one file, or cut into numbered files of a set
// length (record --split): take.wav becomes take-001.wav, take-002.wav and
// so on. Each frame goes into exactly one file, in order, so the files laid
// end to end are the recording a single file would hold. A file is finished
// (its header complete) the moment its last frame is written, so other
// programs can read it while the recording goes on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "files/audio_file.h"
#include "files/file_format.h"

namespace kemoasio_tool {

// The name of file `number` (from 1) of a split recording: the number, of
// three digits or more, before the extension (take.wav -> take-001.wav). A
// name whose last dot begins no known extension keeps its dots and gets the
// container's extension (take.1 -> take.1-001.flac).
std::string numberedFileName(const std::string& output, int number, Container container);

class SplitWriter {
  public:
    // One file named `path` when splitFrames is 0, else files of splitFrames
    // frames each (the last one shorter), named by numberedFileName. The
    // first file is created here, so a name that cannot be written is
    // refused before the recording starts; the next one when its first
    // frame arrives, so a recording that ends on a boundary leaves no
    // empty file. Throws as AudioWriter does.
    SplitWriter(std::string path, int channels, const RecordFormat& format, int64_t splitFrames);
    SplitWriter(const SplitWriter&) = delete;
    SplitWriter& operator=(const SplitWriter&) = delete;

    // Interleaved frames of channels() samples, cut at the boundaries;
    // throws when a file cannot be written, finished or created.
    void write(const int32_t* frames, int64_t count);
    // Finishes the file being written; throws when that fails.
    void close();

    struct Piece {
        std::string path;  // "-" for stdout
        int64_t frames = 0;
    };
    // The files written so far, in order, with the frames each holds.
    const std::vector<Piece>& pieces() const { return pieces_; }
    bool split() const { return splitFrames_ > 0; }
    // The name given ("-" for stdout); with a split, the name the numbers go into.
    const std::string& path() const { return path_; }
    int64_t frames() const { return frames_; }

  private:
    void open();

    std::string path_;
    int channels_;
    RecordFormat format_;
    int64_t splitFrames_;
    std::unique_ptr<AudioWriter> current_;  // null between a finished file and the next frame
    std::vector<Piece> pieces_;
    int64_t frames_ = 0;
};

}  // namespace kemoasio_tool
