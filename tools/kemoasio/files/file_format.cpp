/*
 * Settles which container and sample format a recording gets from its file name, --format and
 * --bits, and finds out by trial what the linked libsndfile can encode. writableFormats opens an
 * in-memory file for combinations of container and sample format, and writableContainers keeps the
 * containers that passed for the rest of the run. containerByName checks names against that list,
 * so chooseFormat can refuse a container without touching the output file. Names, libsndfile codes
 * and enum values are matched by position or by string, so a new format has to be added in several
 * places here.
 */
#include "files/file_format.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include <sndfile.h>

#include "base/errors.h"

namespace kemoasio_tool {
namespace {

std::string lowered(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::string joined(const std::vector<std::string>& names, const std::string& between, const std::string& last) {
    std::string text;
    // The first name gets nothing before it, even when it is also the final one, so a single name
    // comes back unchanged and an empty list gives an empty string.
    for (size_t i = 0; i < names.size(); ++i) text += (i == 0 ? "" : i + 1 == names.size() ? last : between) + names[i];
    return text;
}

Container containerByName(const std::string& name) {
    const auto& writable = writableContainers();
    // Writable names are tested first; the full list only serves to tell a known format without an
    // encoder from a misspelt one.
    if (std::find(writable.begin(), writable.end(), name) == writable.end()) {
        const auto& known = containerNames();
        if (std::find(known.begin(), known.end(), name) != known.end())
            throw usageError("this build of the tool writes no " + name +
                             " files: its libsndfile has no encoder for them (see kemoasio --list-formats)");
        throw usageError("unknown format '" + name + "' (formats: " + joined(writable, ", ", ", ") + ")");
    }
    // Only the names in containerNames() get this far, so the last return stands for "wav"; a name
    // added there without a line here would silently become Wav.
    if (name == "flac") return Container::Flac;
    if (name == "w64") return Container::W64;
    if (name == "rf64") return Container::Rf64;
    return Container::Wav;
}

SampleBits bitsByName(const std::string& name) {
    if (name == "16") return SampleBits::Int16;
    if (name == "24") return SampleBits::Int24;
    if (name == "32") return SampleBits::Int32;
    if (name == "float") return SampleBits::Float;
    throw usageError("unknown sample format '" + name + "' for --bits (16, 24, 32 or float)");
}

const std::vector<std::string>& containerNames() {
    // writableFormats pairs these with libsndfile's codes by index, so order and length must match
    // its majors array.
    static const std::vector<std::string> names = {"wav", "flac", "w64", "rf64"};
    return names;
}

const std::vector<std::string>& bitsNames() {
    // Also matched by index in writableFormats, where positions 2 and up are the ones FLAC skips.
    static const std::vector<std::string> names = {"16", "24", "32", "float"};
    return names;
}

bool hasKnownExtension(const std::string& name) {
    const std::string ext = lowered(std::filesystem::path(name).extension().string());
    const auto& names = containerNames();
    // The extension still has its dot, which substr(1) drops; a name such as "take." leaves an
    // empty string, which matches nothing.
    return !ext.empty() && std::find(names.begin(), names.end(), ext.substr(1)) != names.end();
}

std::string extensionOf(Container container) {
    switch (container) {
    case Container::Wav: return ".wav";
    case Container::Flac: return ".flac";
    case Container::W64: return ".w64";
    case Container::Rf64: return ".rf64";
    }
    return ".wav";
}

std::string suffixedFileName(const std::string& output, const std::string& suffix, Container container) {
    if (!hasKnownExtension(output)) return output + "-" + suffix + extensionOf(container);
    const std::filesystem::path path(output);
    // The extension is put back as typed and container is not consulted: a/take.WAV with "001"
    // gives a/take-001.WAV.
    return (path.parent_path() / (path.stem().string() + "-" + suffix + path.extension().string())).string();
}

RecordFormat chooseFormat(const std::string& output, const std::optional<std::string>& format,
                          const std::optional<std::string>& bits) {
    // Stays empty for stdout, for a name without an extension, and for an unknown extension
    // accepted because --format was given.
    std::optional<Container> byName;
    if (output != "-") {
        const std::string ext = std::filesystem::path(output).extension().string();
        if (!ext.empty()) {
            // With --format, a name whose last dot begins no known
            // extension (take.1, 2027.01.01) is taken as it is.
            if (hasKnownExtension(output))
                byName = containerByName(lowered(ext).substr(1));
            else if (!format) {
                std::vector<std::string> extensions;
                for (const auto& name : writableContainers()) extensions.push_back("." + name);
                throw usageError("'" + output + "': the tool writes " + joined(extensions, ", ", " and ") +
                                 " files, not " + ext +
                                 " (the extension sets the format; for a name with dots, give --format)");
            }
        }
    }
    // With neither a known extension nor --format, the container keeps RecordFormat's default,
    // Wav.
    RecordFormat chosen;
    if (format) {
        chosen.container = containerByName(*format);
        if (byName && *byName != chosen.container)
            throw usageError("'" + output + "' names a " + extensionOf(*byName) + " file but --format says " + *format +
                             ": give a matching extension, or leave out --format");
    } else if (byName) {
        chosen.container = *byName;
    }
    if (bits)
        chosen.bits = bitsByName(*bits);
    else
        chosen.bits = chosen.container == Container::Flac ? SampleBits::Int24 : SampleBits::Int32;
    return chosen;
}

namespace {

// An in-memory file for libsndfile: enough to open a format for writing.
struct MemoryFile {
    std::vector<char> bytes;
    sf_count_t at = 0;
};

sf_count_t memoryLength(void* file) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(file)->bytes.size()); }

sf_count_t memorySeek(sf_count_t offset, int whence, void* file) {
    auto* m = static_cast<MemoryFile*>(file);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->at : memoryLength(file);
    // A position before the start becomes 0, but one past the end is kept; a later memoryWrite
    // fills the gap.
    m->at = std::max<sf_count_t>(0, base + offset);
    return m->at;
}

sf_count_t memoryRead(void* out, sf_count_t count, void* file) {
    auto* m = static_cast<MemoryFile*>(file);
    // Past the end the difference is negative, and the outer max turns it into a read of 0 bytes.
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, memoryLength(file) - m->at));
    std::copy_n(m->bytes.data() + m->at, n, static_cast<char*>(out));
    m->at += n;
    return n;
}

sf_count_t memoryWrite(const void* in, sf_count_t count, void* file) {
    auto* m = static_cast<MemoryFile*>(file);
    // Grows only when the write passes the end, with zeros in any gap, so going back to rewrite a
    // header keeps the length: 4 bytes at position 0 of 44 leave 44.
    if (m->at + count > memoryLength(file)) m->bytes.resize(static_cast<size_t>(m->at + count));
    std::copy_n(static_cast<const char*>(in), count, m->bytes.data() + m->at);
    m->at += count;
    return count;
}

sf_count_t memoryTell(void* file) { return static_cast<MemoryFile*>(file)->at; }

// Whether this build's libsndfile writes the format: sf_format_check only
// knows the formats there are, not whether their encoder was built in.
bool canWrite(int format) {
    // Filled by position: length, seek, read, write, tell is the order in which libsndfile
    // declares the callbacks.
    SF_VIRTUAL_IO io{memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    // Must outlive the handle, since sf_close may still write the header through the callbacks.
    MemoryFile memory;
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &memory);
    if (file == nullptr) return false;
    sf_close(file);
    return true;
}

}  // namespace

std::vector<Writable> writableFormats() {
    const int majors[] = {SF_FORMAT_WAV, SF_FORMAT_FLAC, SF_FORMAT_W64, SF_FORMAT_RF64};
    const int subtypes[] = {SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32, SF_FORMAT_FLOAT};
    std::vector<Writable> formats;
    // c and b index the name lists and the code arrays together. With four containers, four sample
    // formats and two skipped for FLAC, one call makes 14 trial opens.
    for (size_t c = 0; c < containerNames().size(); ++c) {
        Writable w{containerNames()[c], {}};
        for (size_t b = 0; b < bitsNames().size(); ++b) {
            // FLAC holds 16 and 24 bits whatever libsndfile says of 32.
            if (majors[c] == SF_FORMAT_FLAC && b >= 2) continue;
            if (canWrite(majors[c] | subtypes[b])) w.bits.push_back(bitsNames()[b]);
        }
        // A container with no working sample format is dropped, which is what makes
        // containerByName refuse it.
        if (!w.bits.empty()) formats.push_back(w);
    }
    return formats;
}

const std::vector<std::string>& writableContainers() {
    // Initialised once, on the first call, so the trial opens are not repeated and the returned
    // reference stays valid.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> found;
        for (const auto& w : writableFormats()) found.push_back(w.container);
        return found;
    }();
    return names;
}

bool writes(const std::string& container) {
    const auto& names = writableContainers();
    return std::find(names.begin(), names.end(), container) != names.end();
}

std::string writableContainerTitles() {
    std::vector<std::string> titles;
    // Copied by value, as the transform works in place and the cached list is const.
    for (std::string name : writableContainers()) {
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        titles.push_back(name);
    }
    return joined(titles, ", ", ", ");
}

std::vector<std::string> readableFormats() {
    int count = 0;
    // These queries need no open file, hence the null handle; count stays 0, and the list empty,
    // if this one fails.
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        SF_FORMAT_INFO info{};
        // The field carries the index in and is overwritten with the format's code on return.
        info.format = i;
        if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 && info.name != nullptr)
            names.push_back(std::string(info.name) + (info.extension ? std::string(" (.") + info.extension + ")" : ""));
    }
    return names;
}

// Either condition is enough: mono at 24 bits and four channels at 16 both give true, stereo at 16
// gives false.
bool wavNeedsExtensible(int channels, SampleBits bits) { return channels > 2 || bits != SampleBits::Int16; }

}  // namespace kemoasio_tool
