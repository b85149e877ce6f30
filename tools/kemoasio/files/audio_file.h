// Audio files through libsndfile. Recordings are written in the container
// and sample format the user picks; files to play may be anything
// libsndfile reads, at any rate and with up to 8 channels, and come out as
// 16-bit frames at the device rate (resampled when needed). "-" is stdout
// for a recording and stdin for a file to play.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <samplerate.h>
#include <sndfile.h>

#include "base/stream_format.h"
#include "files/file_format.h"

namespace kemoasio_tool {

class AudioWriter {
  public:
    // Throws when the file cannot be created or the container cannot hold
    // the sample format. A WAV file of one or two 16-bit channels has the
    // plain header and ends the recording at 4 GiB; any other becomes RF64
    // by itself before it would pass the 4 GiB limit of RIFF sizes.
    AudioWriter(std::string path, int channels, const RecordFormat& format);
    ~AudioWriter();
    AudioWriter(const AudioWriter&) = delete;
    AudioWriter& operator=(const AudioWriter&) = delete;

    // Interleaved frames of channels() samples; throws when the disk refuses
    // them. The file's header is brought up to date once a second of audio.
    void write(const int32_t* frames, int64_t count);
    // Finishes the header; throws when that fails. Called by the destructor too (silently).
    void close();

    int channels() const { return channels_; }
    const std::string& path() const { return path_; }  // "-" for stdout
    int64_t frames() const { return frames_; }

  private:
    void writeStreamed(const int32_t* frames, int64_t count);
    sf_count_t writeFile(const int32_t* frames, int64_t count);

    // The data a plain WAV file holds: its RIFF size, 32 bits, counts the
    // 36 bytes of header after it too.
    static constexpr int64_t kPlainWavDataBytes = 0xffffffffLL - 36;

    std::string path_;
    int channels_;
    bool plainWav_ = false;    // the plain 16-bit WAV header, and its 4 GiB
    SNDFILE* file_ = nullptr;  // null for a WAV stream (stdout, a FIFO), which this class encodes itself
    int streamFd_ = -1;        // where the stream goes
    bool ownsStream_ = false;  // a FIFO opened here
    std::string streamName_;   // "stdout" or 'path', for messages
    SampleBits bits_;
    int64_t frames_ = 0;
    int64_t headerFrames_ = 0;  // frames the header counted at its last update
    std::vector<unsigned char> encoded_;
    std::vector<int16_t> shorts_;  // the frames converted for the file
    std::vector<int32_t> ints_;
    std::vector<float> floats_;
};

class AudioReader {
  public:
    // Opens a file for playing. Throws naming what is wrong when it cannot
    // be read, has more channels than four pairs take, or a rate the
    // resampler cannot bring to the device rate.
    explicit AudioReader(std::string path);
    ~AudioReader();
    AudioReader(const AudioReader&) = delete;
    AudioReader& operator=(const AudioReader&) = delete;

    // Up to count interleaved 16-bit frames at the device rate; returns the
    // frames made (0 at the end). A file of 16-bit PCM at the device rate
    // comes through unchanged. Throws when the resampler fails.
    int64_t read(int16_t* frames, int64_t count);

    int channels() const { return channels_; }
    // Frames at the device rate; -1 when unknown (a stream on stdin).
    int64_t frames() const { return frames_; }
    const std::string& path() const { return path_; }
    // What the file held, for the summary: "" when it was played as it is,
    // else e.g. "resampled from 44100 Hz, converted from 24-bit PCM".
    const std::string& conversion() const { return conversion_; }

    // The rates a file may have: libsamplerate takes ratios up to 256.
    static constexpr int kLowestRate = (kSampleRate + 255) / 256;  // 188 Hz
    static constexpr int kHighestRate = kSampleRate * 256;         // 12288000 Hz

  private:
    int64_t readResampled(int16_t* frames, int64_t count);
    // The frames at the device rate that the file's frames read so far make.
    int64_t framesForRead() const;

    std::string path_;
    SNDFILE* file_ = nullptr;
    int channels_ = 0;
    int fileRate_ = 0;
    int64_t frames_ = 0;
    std::string conversion_;
    bool floatSamples_ = false;  // read as floats, else as 32-bit integers
    std::vector<int32_t> ints_;
    SRC_STATE* resampler_ = nullptr;
    std::vector<float> in_;  // file frames read but not yet resampled
    size_t inStart_ = 0;     // first unused frame in in_
    bool fileEnded_ = false;
    int64_t fileFramesRead_ = 0;
    int64_t resampled_ = 0;   // frames made at the device rate
    std::vector<float> out_;  // frames read as floats, or resampled
};

}  // namespace kemoasio_tool
