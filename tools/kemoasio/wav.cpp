/*
 * Writes and reads PCM audio through libsndfile, with a reason in the message when opening,
 * writing or finishing fails. The writer counts the frames accepted and reports finishing errors
 * only through an explicit close(); its destructor closes without a word. The reader makes its
 * format checks while being constructed, so later reads need none. Since errno is preferred as the
 * reason, it is cleared before the calls it is meant to explain.
 */
#include "wav.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "errors.h"
#include "streams.h"

namespace kemoasio_tool {
namespace {

// libsndfile reports system errors as "System error : <text>."; errno, when
// set, says the same more plainly.
std::string reason(SNDFILE* file) {
    // A stale errno would be reported as the cause, so callers zero it beforehand. With a null
    // file, sf_strerror describes the last failed open.
    if (errno != 0) return std::strerror(errno);
    std::string text = sf_strerror(file);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

std::string formatName(int format, int command) {
    SF_FORMAT_INFO info{};
    info.format = format;
    if (sf_command(nullptr, command, &info, sizeof info) != 0 || info.name == nullptr) return "unknown";
    return info.name;
}

}  // namespace

WavWriter::WavWriter(std::string path, int channels) : path_(std::move(path)), channels_(channels) {
    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_32;
    errno = 0;
    file_ = sf_open(path_.c_str(), SFM_WRITE, &info);
    if (file_ == nullptr) throw ToolError("cannot create '" + path_ + "': " + reason(nullptr));
}

WavWriter::~WavWriter() {
    if (file_ != nullptr) sf_close(file_);
}

void WavWriter::write(const int32_t* frames, int64_t count) {
    if (count <= 0) return;
    errno = 0;
    const sf_count_t written = sf_writef_int(file_, frames, count);
    // A short write counts too: after 1000 earlier frames, 200 accepted out of 256 make the
    // message say 1200.
    if (written > 0) frames_ += written;
    if (written != count)
        throw ToolError("writing '" + path_ + "' failed after " + std::to_string(frames_) +
                        " frames: " + reason(file_));
}

void WavWriter::close() {
    if (file_ == nullptr) return;
    errno = 0;
    sf_write_sync(file_);
    // sf_write_sync returns nothing, so errno is the sign of failure here. The text is taken now
    // because the handle is gone after sf_close.
    const std::string why = errno != 0 ? reason(file_) : std::string();
    const int result = sf_close(file_);
    // Cleared before the throw below, so the destructor does not close the file again.
    file_ = nullptr;
    if (result != 0 || !why.empty())
        throw ToolError("finishing '" + path_ + "' failed: " + (why.empty() ? sf_error_number(result) : why));
}

WavReader::WavReader(std::string path) : path_(std::move(path)) {
    // Whether the file can be read at all is asked first: libsndfile leaves
    // errno set by its own probing.
    errno = 0;
    if (std::FILE* probe = std::fopen(path_.c_str(), "rb"))
        std::fclose(probe);
    else
        throw ToolError("cannot read '" + path_ + "': " + std::strerror(errno));
    SF_INFO info{};
    errno = 0;
    file_ = sf_open(path_.c_str(), SFM_READ, &info);
    if (file_ == nullptr) {
        // Zeroed so that reason() gives libsndfile's own text rather than what its probing left in
        // errno.
        errno = 0;
        throw ToolError("'" + path_ + "' is not an audio file that can be read (" + reason(nullptr) + ")");
    }
    // One integer packs the container and the sample encoding; the masks separate them so each can
    // be refused with its own message.
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    const std::string wanted = "; play takes 16-bit PCM WAV at 48000 Hz";
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_RF64) {
        // The destructor does not run when the constructor throws, so each refusal closes the file
        // itself.
        sf_close(file_);
        file_ = nullptr;
        throw ToolError("'" + path_ + "' is not a WAV file but " + formatName(major, SFC_GET_FORMAT_INFO) + wanted);
    }
    if (subtype != SF_FORMAT_PCM_16) {
        sf_close(file_);
        file_ = nullptr;
        throw ToolError("'" + path_ + "' holds " + formatName(subtype, SFC_GET_FORMAT_INFO) +
                        " samples, not 16-bit PCM" + wanted);
    }
    if (info.samplerate != kSampleRate) {
        sf_close(file_);
        file_ = nullptr;
        throw ToolError("'" + path_ + "' runs at " + std::to_string(info.samplerate) +
                        " Hz, not 48000 Hz (the device streams run at 48000 Hz)" + wanted);
    }
    // Of the positive counts this passes 1, 2, 4, 6 and 8: 3 fails on the remainder, 10 on the
    // limit.
    if (info.channels != 1 && (info.channels % 2 != 0 || info.channels > 8)) {
        sf_close(file_);
        file_ = nullptr;
        throw ToolError("'" + path_ + "' has " + std::to_string(info.channels) +
                        " channels; play takes 1 (played on both channels of a pair) or 2, 4, 6 or 8 (one pair each)");
    }
    channels_ = info.channels;
    frames_ = info.frames;
}

WavReader::~WavReader() {
    if (file_ != nullptr) sf_close(file_);
}

int64_t WavReader::read(int16_t* frames, int64_t count) {
    if (count <= 0) return 0;
    const sf_count_t got = sf_readf_short(file_, frames, count);
    // A negative result becomes 0, which a caller sees as the end of the file.
    return got < 0 ? 0 : got;
}

}  // namespace kemoasio_tool
