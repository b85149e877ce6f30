#include "files/split_writer.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace kemoasio_tool {

std::string numberedFileName(const std::string& output, int number, Container container) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%03d", number);
    return suffixedFileName(output, digits, container);
}

SplitWriter::SplitWriter(std::string path, int channels, const RecordFormat& format, int64_t splitFrames)
    : path_(std::move(path)), channels_(channels), format_(format), splitFrames_(splitFrames) {
    open();
}

void SplitWriter::open() {
    const int number = static_cast<int>(pieces_.size()) + 1;
    const std::string name = split() ? numberedFileName(path_, number, format_.container) : path_;
    current_ = std::make_unique<AudioWriter>(name, channels_, format_);
    pieces_.push_back({name, 0});
}

void SplitWriter::write(const int32_t* frames, int64_t count) {
    while (count > 0) {
        if (!current_) open();
        const int64_t room = split() ? splitFrames_ - current_->frames() : count;
        const int64_t taken = std::min(count, room);
        current_->write(frames, taken);
        frames += taken * channels_;
        count -= taken;
        frames_ += taken;
        pieces_.back().frames = current_->frames();
        // Finished at its last frame, not when the next one comes: the
        // next may be a while away, or never come.
        if (split() && current_->frames() == splitFrames_) close();
    }
}

void SplitWriter::close() {
    if (!current_) return;
    // The writer goes even when finishing it fails: the error is the run's end.
    const std::unique_ptr<AudioWriter> finishing = std::move(current_);
    finishing->close();
}

}  // namespace kemoasio_tool
