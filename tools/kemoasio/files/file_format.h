// The formats a recording is written in: the container (from the file's
// extension or --format) and the sample format (--bits), and which WAV
// header a recording gets.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kemoasio_tool {

enum class Container { Wav, Flac, W64, Rf64 };
enum class SampleBits { Int16, Int24, Int32, Float };

struct RecordFormat {
    Container container = Container::Wav;
    SampleBits bits = SampleBits::Int32;
};

// --format and --bits by their names; the names in the order the help lists them.
// containerByName refuses a container that this build does not write.
Container containerByName(const std::string& name);
SampleBits bitsByName(const std::string& name);
const std::vector<std::string>& containerNames();
const std::vector<std::string>& bitsNames();
// Whether a file name ends in one of the extensions the tool writes, in any case.
bool hasKnownExtension(const std::string& name);
// ".wav", ".flac", ".w64", ".rf64".
std::string extensionOf(Container container);
// The name of a recording's file with `suffix` added: before the extension
// (take.wav and "mic-1-2" give take-mic-1-2.wav), or, for a name whose last
// dot begins no known extension, after the whole name with the container's
// extension (take.1 gives take.1-mic-1-2.flac).
std::string suffixedFileName(const std::string& output, const std::string& suffix, Container container);

// The format of a recording into output ("-" for stdout): the container
// follows the file's extension, and --format, when given, must agree with
// it; without an extension --format decides (WAV by default), and so it
// does for a name whose last dot begins no known extension (take.1). FLAC takes 24
// bits unless --bits says otherwise, the others 32. Throws a usage error
// naming an unknown extension or the disagreement.
RecordFormat chooseFormat(const std::string& output, const std::optional<std::string>& format,
                          const std::optional<std::string>& bits);

// What this build's libsndfile offers: the containers and sample formats
// (--bits names) a recording can be written in, and the names of the
// containers that play reads.
struct Writable {
    std::string container;
    std::vector<std::string> bits;
};
std::vector<Writable> writableFormats();
std::vector<std::string> readableFormats();
// The containers of writableFormats(), in the order of containerNames(), for
// the help and the messages, which offer only those; writes() asks for one.
const std::vector<std::string>& writableContainers();
bool writes(const std::string& container);
// The same as the help's title names them: "WAV, FLAC, W64, RF64".
std::string writableContainerTitles();

// "a, b and c": names with between them between, and last before the last.
std::string joined(const std::vector<std::string>& names, const std::string& between, const std::string& last);

// WAV as other programs write it: the plain PCM header (format tag 1) for
// one or two channels of 16 bits, the extensible one for anything more.
bool wavNeedsExtensible(int channels, SampleBits bits);

}  // namespace kemoasio_tool
