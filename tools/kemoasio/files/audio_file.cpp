#include "files/audio_file.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/errors.h"
#include "base/platform.h"
#include "base/stream_format.h"
#include "base/tool_output.h"
#include "files/samples.h"

namespace kemoasio_tool {
namespace {

// libsndfile reports system errors as "System error : <text>."; errno, when
// set, says the same more plainly.
std::string reason(SNDFILE* file) {
    if (errno != 0) return std::strerror(errno);
    std::string text = sf_strerror(file);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

std::string formatName(int format) {
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) != 0 || info.name == nullptr) return "unknown";
    return info.name;
}

int subtypeOf(SampleBits bits) {
    switch (bits) {
    case SampleBits::Int16: return SF_FORMAT_PCM_16;
    case SampleBits::Int24: return SF_FORMAT_PCM_24;
    case SampleBits::Int32: return SF_FORMAT_PCM_32;
    case SampleBits::Float: return SF_FORMAT_FLOAT;
    }
    return SF_FORMAT_PCM_32;
}

void put16(std::vector<unsigned char>& out, uint32_t v) {
    out.push_back(static_cast<unsigned char>(v & 0xff));
    out.push_back(static_cast<unsigned char>((v >> 8) & 0xff));
}
void put32(std::vector<unsigned char>& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// A WAV header for a stream whose length is not known when it starts: the
// RIFF and data sizes hold 0xFFFFFFFF, as streaming readers expect. The
// header is the plain or the extensible one as for a file
// (wavNeedsExtensible), with the speaker mask left unassigned.
std::vector<unsigned char> streamingWavHeader(int channels, SampleBits bits) {
    const uint32_t bytes = bits == SampleBits::Int16 ? 2 : bits == SampleBits::Int24 ? 3 : 4;
    const bool extensible = wavNeedsExtensible(channels, bits);
    const uint32_t tag = bits == SampleBits::Float ? 3 : 1;
    std::vector<unsigned char> h;
    const auto text = [&h](const char* s) { h.insert(h.end(), s, s + 4); };
    text("RIFF");
    put32(h, 0xffffffffu);
    text("WAVE");
    text("fmt ");
    put32(h, extensible ? 40 : 16);
    put16(h, extensible ? 0xfffe : tag);
    put16(h, static_cast<uint32_t>(channels));
    put32(h, static_cast<uint32_t>(kSampleRate));
    put32(h, static_cast<uint32_t>(kSampleRate) * bytes * static_cast<uint32_t>(channels));
    put16(h, bytes * static_cast<uint32_t>(channels));
    put16(h, 8 * bytes);
    if (extensible) {
        put16(h, 22);
        put16(h, 8 * bytes);  // valid bits
        put32(h, 0);          // channel mask
        // The format's GUID: its tag, then 00000000-0010-8000-00AA00389B71.
        put32(h, tag);
        const unsigned char rest[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
        h.insert(h.end(), rest, rest + 12);
    }
    text("data");
    put32(h, 0xffffffffu);
    return h;
}

// A write to a stream (stdout, a FIFO) that failed after `frames`: a closed
// pipe (the reader went away, as `| head` does) has a status of its own.
ToolError streamFailed(const std::string& name, int64_t frames) {
    if (errno == EPIPE)
        return ToolError(name + " was closed after " + std::to_string(frames) +
                             " frames (broken pipe): the program reading it went away",
                         kExitBrokenPipe);
    return ToolError("writing to " + name + " failed after " + std::to_string(frames) +
                     " frames: " + std::strerror(errno));
}

// Whether a file's samples are integers (read as 32 bits), or floats and
// the codecs that decode to them (read as floats).
bool isIntegerSubtype(int subtype) {
    switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_ALAC_16:
    case SF_FORMAT_ALAC_20:
    case SF_FORMAT_ALAC_24:
    case SF_FORMAT_ALAC_32: return true;
    default: return false;
    }
}

// A file to play as the messages name it: 'take.wav', or stdin for "-".
std::string sourceText(const std::string& path) { return path == "-" ? "stdin" : "'" + path + "'"; }

}  // namespace

AudioWriter::AudioWriter(std::string path, int channels, const RecordFormat& format)
    : path_(std::move(path)), channels_(channels), bits_(format.bits) {
    const bool toStdout = path_ == "-";
    if (format.container == Container::Flac && (format.bits == SampleBits::Int32 || format.bits == SampleBits::Float))
        throw usageError("FLAC holds 16- or 24-bit samples: give --bits 16 or 24 (24 when left out)");
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = channels;
    const int subtype = subtypeOf(format.bits);
    // stdout that is a regular file (-o - > take.wav) can be sought in: it
    // gets the full header with sizes, as a file does, in any container.
    const bool seekableStdout = toStdout && outputIsRegularFile();
    if ((toStdout && !seekableStdout) || isFifo(path_)) {
        // libsndfile cannot write the WAV family to a pipe (it would go back
        // to fill in the sizes): a streaming header, then the samples encoded here.
        // libsndfile's FLAC encoder on a pipe loses the samples, so the
        // stream is WAV only.
        streamName_ = toStdout ? "stdout" : "'" + path_ + "'";
        if (format.container != Container::Wav)
            throw usageError((toStdout ? std::string("-o - (stdout, a pipe)") : streamName_ + " (a FIFO)") +
                             " takes a WAV stream only, not --format " +
                             std::string(extensionOf(format.container)).substr(1));
        if (toStdout) {
            binaryOutput();
            streamFd_ = outputDescriptor();
        } else {
            errno = 0;
            streamFd_ = openFifo(path_);
            if (streamFd_ < 0) throw ToolError("cannot open the FIFO '" + path_ + "': " + std::strerror(errno));
            ownsStream_ = true;
        }
        const auto header = streamingWavHeader(channels, format.bits);
        if (!writeAll(streamFd_, header.data(), header.size())) throw streamFailed(streamName_, 0);
        return;
    }
    plainWav_ = format.container == Container::Wav && !wavNeedsExtensible(channels, format.bits);
    switch (format.container) {
    // The plain header that every WAV reader takes, for files of up to 4 GiB
    // (6.2 hours of 16-bit stereo). Otherwise RF64 that stays WAV (with the
    // extensible header) while it fits: the header reserves room for the
    // 64-bit sizes, used only when the file passes 4 GiB.
    case Container::Wav: info.format = (plainWav_ ? SF_FORMAT_WAV : SF_FORMAT_RF64) | subtype; break;
    case Container::Flac: info.format = SF_FORMAT_FLAC | subtype; break;
    case Container::W64: info.format = SF_FORMAT_W64 | subtype; break;
    case Container::Rf64: info.format = SF_FORMAT_RF64 | subtype; break;
    }
    std::error_code ec;
    if (!toStdout && std::filesystem::is_directory(path_, ec))
        throw ToolError("cannot create '" + path_ + "': it is a folder; give a file name (-o FOLDER/take.wav)");
    errno = 0;
    if (seekableStdout) {
        binaryOutput();
        file_ = sf_open_fd(outputDescriptor(), SFM_WRITE, &info, SF_FALSE);
        if (file_ == nullptr) throw ToolError("cannot write to stdout: " + reason(nullptr));
    } else {
        file_ = sf_open(path_.c_str(), SFM_WRITE, &info);
        if (file_ == nullptr) throw ToolError("cannot create '" + path_ + "': " + reason(nullptr));
    }
    if (format.container == Container::Wav && !plainWav_) sf_command(file_, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() {
    if (file_ != nullptr) sf_close(file_);
    if (ownsStream_) closeDescriptor(streamFd_);
}

void AudioWriter::writeStreamed(const int32_t* frames, int64_t count) {
    // Little-endian samples as libsndfile would write them: rounded to 16
    // or 24 bits, all 32, or the value / 2^31 as a float.
    const size_t samples = static_cast<size_t>(count) * static_cast<size_t>(channels_);
    const size_t width = bits_ == SampleBits::Int16 ? 2 : bits_ == SampleBits::Int24 ? 3 : 4;
    encoded_.resize(samples * width);
    unsigned char* out = encoded_.data();
    for (size_t i = 0; i < samples; ++i) {
        uint32_t word = static_cast<uint32_t>(frames[i]);
        switch (bits_) {
        case SampleBits::Int16: word = static_cast<uint32_t>(to16(frames[i])); break;
        case SampleBits::Int24: word = static_cast<uint32_t>(to24InTop(frames[i])) >> 8; break;
        case SampleBits::Int32: break;
        case SampleBits::Float: {
            const float value = toFloat(frames[i]);
            std::memcpy(&word, &value, sizeof word);
            break;
        }
        }
        for (size_t b = 0; b < width; ++b) *out++ = static_cast<unsigned char>((word >> (8 * b)) & 0xff);
    }
    if (!writeAll(streamFd_, encoded_.data(), encoded_.size())) throw streamFailed(streamName_, frames_);
    frames_ += count;
}

sf_count_t AudioWriter::writeFile(const int32_t* frames, int64_t count) {
    // libsndfile would narrow an int by cutting bits off and store it in a
    // float file unscaled: the samples are converted here.
    const size_t samples = static_cast<size_t>(count) * static_cast<size_t>(channels_);
    switch (bits_) {
    case SampleBits::Int16:
        shorts_.resize(samples);
        std::transform(frames, frames + samples, shorts_.begin(), to16);
        return sf_writef_short(file_, shorts_.data(), count);
    case SampleBits::Int24:
        ints_.resize(samples);
        std::transform(frames, frames + samples, ints_.begin(), to24InTop);
        return sf_writef_int(file_, ints_.data(), count);
    case SampleBits::Int32: return sf_writef_int(file_, frames, count);
    case SampleBits::Float:
        floats_.resize(samples);
        std::transform(frames, frames + samples, floats_.begin(), toFloat);
        return sf_writef_float(file_, floats_.data(), count);
    }
    return 0;
}

void AudioWriter::write(const int32_t* frames, int64_t count) {
    if (count <= 0) return;
    if (file_ == nullptr) return writeStreamed(frames, count);
    // A plain WAV file's sizes are 32 bits: it takes what fits, then the
    // recording ends with the file finished.
    const int64_t room = plainWav_ ? kPlainWavDataBytes / (2 * channels_) - frames_ : count;
    const int64_t taken = std::min(count, room);
    errno = 0;
    const sf_count_t written = taken > 0 ? writeFile(frames, taken) : 0;
    if (written > 0) frames_ += written;
    // The header says how much the file holds once a second of audio, so a
    // file left by a crash or SIGKILL reads up to there in every program.
    if (frames_ - headerFrames_ >= kSampleRate) {
        sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        headerFrames_ = frames_;
    }
    if (written != taken)
        throw ToolError("writing '" + path_ + "' failed after " + std::to_string(frames_) +
                        " frames: " + reason(file_));
    if (taken < count)
        throw ToolError("'" + path_ + "' is full after " + std::to_string(frames_) +
                        " frames: a 16-bit WAV file holds 4 GiB; --format rf64 or w64 (or --bits 24) record longer");
}

void AudioWriter::close() {
    if (file_ == nullptr) return;
    errno = 0;
    if (path_ != "-") sf_write_sync(file_);
    const std::string why = errno != 0 ? reason(file_) : std::string();
    const int result = sf_close(file_);
    file_ = nullptr;
    if (result != 0 || !why.empty())
        throw ToolError("finishing '" + path_ + "' failed: " + (why.empty() ? sf_error_number(result) : why));
}

AudioReader::AudioReader(std::string path) : path_(std::move(path)) {
    SF_INFO info{};
    if (path_ == "-") {
        errno = 0;
        binaryStdin();
        file_ = sf_open_fd(stdinDescriptor(), SFM_READ, &info, SF_FALSE);
        if (file_ == nullptr) {
            errno = 0;
            const std::string why = reason(nullptr);
            // libsndfile's FLAC decoder seeks back in what it read; a pipe
            // does not let it, and it reports that as lost sync.
            if (!stdinSeekable() && why.find("flac") != std::string::npos)
                throw ToolError(
                    "FLAC cannot be read from a pipe on stdin (libsndfile's FLAC reader seeks in the "
                    "file): give the file's name, or redirect it: kemoasio play - < file.flac");
            throw ToolError("stdin holds no audio that can be read (" + why + ")");
        }
    } else {
        // Whether the file can be read at all is asked first: libsndfile
        // leaves errno set by its own probing.
        std::error_code ec;
        if (std::filesystem::is_directory(path_, ec))
            throw ToolError("cannot read '" + path_ + "': it is a folder, not an audio file");
        errno = 0;
        if (std::FILE* probe = std::fopen(path_.c_str(), "rb"))
            std::fclose(probe);
        else
            throw ToolError("cannot read '" + path_ + "': " + std::strerror(errno));
        errno = 0;
        file_ = sf_open(path_.c_str(), SFM_READ, &info);
        if (file_ == nullptr) {
            errno = 0;
            throw ToolError("'" + path_ + "' is not an audio file that can be read (" + reason(nullptr) + ")");
        }
    }
    if (info.channels < 1 || info.channels > 8) {
        sf_close(file_);
        file_ = nullptr;
        throw ToolError("'" + path_ + "' has " + counted(info.channels, "channel") +
                        "; play takes 1 to 8 (one pair for each two, a mono file on both channels of a pair)");
    }
    channels_ = info.channels;
    fileRate_ = info.samplerate;
    // libsamplerate changes a rate by a factor of at most 256 either way.
    if (fileRate_ < kLowestRate || fileRate_ > kHighestRate) {
        sf_close(file_);
        file_ = nullptr;
        throw ToolError(sourceText(path_) + " is at " + std::to_string(fileRate_) + " Hz; play resamples from " +
                        std::to_string(kLowestRate) + " to " + std::to_string(kHighestRate) + " Hz to " +
                        std::to_string(kSampleRate) + " Hz");
    }
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    floatSamples_ = !isIntegerSubtype(subtype);
    std::vector<std::string> changes;
    if (fileRate_ != kSampleRate) changes.push_back("resampled from " + std::to_string(fileRate_) + " Hz");
    if (subtype != SF_FORMAT_PCM_16) changes.push_back("converted from " + formatName(subtype));
    for (const auto& c : changes) conversion_ += (conversion_.empty() ? "" : ", ") + c;

    const bool known = info.frames > 0 && info.frames < SF_COUNT_MAX && path_ != "-";
    frames_ = !known ? -1
              : fileRate_ == kSampleRate
                  ? info.frames
                  : static_cast<int64_t>(std::llround(static_cast<double>(info.frames) * kSampleRate / fileRate_));
    if (fileRate_ != kSampleRate) {
        int error = 0;
        resampler_ = src_new(SRC_SINC_MEDIUM_QUALITY, channels_, &error);
        if (resampler_ == nullptr) {
            sf_close(file_);
            file_ = nullptr;
            throw ToolError(std::string("cannot resample: ") + src_strerror(error));
        }
    }
}

AudioReader::~AudioReader() {
    if (resampler_ != nullptr) src_delete(resampler_);
    if (file_ != nullptr) sf_close(file_);
}

int64_t AudioReader::read(int16_t* frames, int64_t count) {
    if (count <= 0) return 0;
    if (resampler_ != nullptr) return readResampled(frames, count);
    // Integer samples come as 32 bits and floats as they are (full scale
    // 1.0), each rounded to 16 bits here: libsndfile's own narrowing cuts
    // bits off, and scales floats by 32767.
    const size_t samples = static_cast<size_t>(count) * static_cast<size_t>(channels_);
    sf_count_t got = 0;
    if (floatSamples_) {
        out_.resize(samples);
        got = std::max<sf_count_t>(sf_readf_float(file_, out_.data(), count), 0);
        std::transform(out_.data(), out_.data() + got * channels_, frames, floatTo16);
    } else {
        ints_.resize(samples);
        got = std::max<sf_count_t>(sf_readf_int(file_, ints_.data(), count), 0);
        std::transform(ints_.data(), ints_.data() + got * channels_, frames, to16);
    }
    return got;
}

int64_t AudioReader::framesForRead() const {
    return static_cast<int64_t>(std::llround(static_cast<double>(fileFramesRead_) * kSampleRate / fileRate_));
}

int64_t AudioReader::readResampled(int16_t* frames, int64_t count) {
    const size_t width = static_cast<size_t>(channels_);
    out_.resize(static_cast<size_t>(count) * width);
    int64_t made = 0;
    while (made < count) {
        if (!fileEnded_ && in_.size() - inStart_ * width < 1024 * width) {
            // Keep the unused frames, then top up from the file.
            in_.erase(in_.begin(), in_.begin() + static_cast<std::ptrdiff_t>(inStart_ * width));
            inStart_ = 0;
            const size_t have = in_.size();
            in_.resize(have + 4096 * width);
            const sf_count_t got = sf_readf_float(file_, in_.data() + have, 4096);
            in_.resize(have + static_cast<size_t>(std::max<sf_count_t>(got, 0)) * width);
            if (got > 0) fileFramesRead_ += got;
            if (got <= 0) fileEnded_ = true;
        }
        SRC_DATA data{};
        data.data_in = in_.data() + inStart_ * width;
        data.input_frames = static_cast<long>(in_.size() / width - inStart_);
        data.data_out = out_.data() + static_cast<size_t>(made) * width;
        data.output_frames = static_cast<long>(count - made);
        data.src_ratio = static_cast<double>(kSampleRate) / fileRate_;
        data.end_of_input = fileEnded_ ? 1 : 0;
        // The file plays for as long as it lasts: its frames times the
        // ratio, rounded. At the end the converter's tail may run past that
        // (no frame is played beyond it) or stop a frame short (silence
        // makes up the rest).
        if (fileEnded_)
            data.output_frames = std::min(data.output_frames, static_cast<long>(framesForRead() - resampled_));
        if (data.output_frames <= 0) break;
        if (const int error = src_process(resampler_, &data); error != 0)
            throw ToolError("resampling " + sourceText(path_) + " from " + std::to_string(fileRate_) +
                            " Hz failed: " + src_strerror(error));
        inStart_ += static_cast<size_t>(data.input_frames_used);
        made += data.output_frames_gen;
        resampled_ += data.output_frames_gen;
        if (data.output_frames_gen == 0 && data.input_frames_used == 0 && fileEnded_) {
            const int64_t missing = std::min(count - made, framesForRead() - resampled_);
            if (missing > 0) {
                std::fill_n(out_.data() + made * channels_, missing * channels_, 0.0f);
                made += missing;
                resampled_ += missing;
            }
            break;
        }
    }
    std::transform(out_.data(), out_.data() + made * channels_, frames, floatTo16);
    return made;
}

}  // namespace kemoasio_tool
