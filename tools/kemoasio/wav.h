// WAV files through libsndfile: 32-bit PCM at 48000 Hz for recordings, and
// 16-bit PCM at 48000 Hz for playing, checked with a clear reason when a file
// is anything else.
#pragma once

#include <cstdint>
#include <string>

#include <sndfile.h>

namespace kemoasio_tool {

class WavWriter {
  public:
    WavWriter(std::string path, int channels);  // throws when the file cannot be created
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Interleaved frames of channels() samples; throws when the disk refuses them.
    void write(const int32_t* frames, int64_t count);
    // Finishes the header; throws when that fails. Called by the destructor too (silently).
    void close();

    int channels() const { return channels_; }
    const std::string& path() const { return path_; }
    int64_t frames() const { return frames_; }

  private:
    std::string path_;
    int channels_;
    SNDFILE* file_ = nullptr;
    int64_t frames_ = 0;
};

class WavReader {
  public:
    // Opens and checks a file for playing: WAV, 16-bit PCM, 48000 Hz, one
    // channel or an even number. Throws naming what is wrong.
    explicit WavReader(std::string path);
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    // Up to count interleaved frames; returns the frames read (0 at the end).
    int64_t read(int16_t* frames, int64_t count);

    int channels() const { return channels_; }
    int64_t frames() const { return frames_; }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
    SNDFILE* file_ = nullptr;
    int channels_ = 0;
    int64_t frames_ = 0;
};

}  // namespace kemoasio_tool
