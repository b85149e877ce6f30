/*
 * Checks the "asio" object of each device in a JSON description and turns it into one
 * AsioBehaviour per device. parseBehaviour starts from the defaults and overwrites what the
 * description names, using helpers for the different kinds of value. A bad value ends the parse at
 * once: fail throws a Problem, which parseAsioBehaviours turns into text for its caller.
 * BufferSizes::takes answers for a single size by the same granularity rules that parseBufferSizes
 * holds the preferred size to.
 */
#include "asio_behaviour.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace kemo::virtual_asio {

namespace {

using nlohmann::json;

// Thrown inside the parser only, caught below.
struct Problem {
    // The field's path and the reason, such as "devices[0].asio.sampleRates[1]: must be from 1000
    // to 768000 Hz". The type is no std::exception, so it has a catch clause of its own.
    std::string text;
};

[[noreturn]] void fail(const std::string& field, const std::string& what) { throw Problem{field + ": " + what}; }

bool flag(const json& object, const std::string& field, const char* key, bool fallback) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!it->is_boolean()) fail(field + "." + key, "expected true or false");
    return it->get<bool>();
}

// Reads an optional frame count from lowest to kMaxBufferFrames, both included. A lowest of -1
// lets granularity use its special value.
long frames(const json& object, const std::string& field, const char* key, long fallback, long lowest) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!it->is_number_integer()) fail(field + "." + key, "expected a whole number of frames");
    // A huge unsigned number is replaced by one just past the limit, so that the range test
    // refuses it. Converted directly, 18446744073709551615 would become -1, which is a valid
    // granularity.
    const long long n = it->is_number_unsigned() && it->get<unsigned long long>() > kMaxBufferFrames
                            ? kMaxBufferFrames + 1LL
                            : it->get<long long>();
    if (n < lowest || n > kMaxBufferFrames)
        fail(field + "." + key, "must be from " + std::to_string(lowest) + " to " + std::to_string(kMaxBufferFrames));
    return static_cast<long>(n);
}

// A count of frames after a start: a whole number above 0.
std::uint64_t framesAfter(const json& value, const std::string& field) {
    // The JSON parser stores whole numbers without a minus sign as unsigned, so the first test
    // refuses negatives, fractions and text. Zero is refused as well, which lets the reset checks
    // in parseBehaviour read a 0 as a missing key.
    if (!value.is_number_unsigned() || value.get<unsigned long long>() == 0)
        fail(field, "expected a number of frames above 0");
    return value.get<std::uint64_t>();
}

// Every key of `object` is one of `keys`: a misspelt key would otherwise
// silently leave its default.
template <std::size_t N>
void onlyKeys(const json& object, const std::string& field, const char* const (&keys)[N]) {
    for (const auto& [key, value] : object.items()) {
        static_cast<void>(value);
        bool known = false;
        for (const char* k : keys) known = known || key == k;
        if (!known) fail(field + "." + key, "unknown key");
    }
}

struct FormatName {
    const char* name;
    SampleFormat format;
};
constexpr FormatName kFormats[] = {
    {"Int32LSB", SampleFormat::Int32LSB},
    {"Int16LSB", SampleFormat::Int16LSB},
    {"Int24LSB", SampleFormat::Int24LSB},
    {"Float32LSB", SampleFormat::Float32LSB},
};

// Subtracting 1 flips the lowest set bit and those below it: 256 & 255 is 0, while 384 & 383
// leaves 256. The test for n > 0 keeps out 0, which would pass otherwise.
bool isPowerOfTwo(long n) { return n > 0 && (n & (n - 1)) == 0; }

// Missing keys keep the defaults of BufferSizes, so the checks between fields run on the merged
// values: a description that sets only max can fail because of the default preferred size.
BufferSizes parseBufferSizes(const json& value, const std::string& field) {
    if (!value.is_object()) fail(field, "expected an object with min, max, preferred and granularity");
    BufferSizes b;
    b.minimum = frames(value, field, "min", b.minimum, 1);
    b.maximum = frames(value, field, "max", b.maximum, 1);
    b.preferred = frames(value, field, "preferred", b.preferred, 1);
    b.granularity = frames(value, field, "granularity", b.granularity, -1);
    if (b.minimum > b.maximum) fail(field, "min is above max");
    if (b.preferred < b.minimum || b.preferred > b.maximum) fail(field + ".preferred", "must lie from min to max");
    // A host picks a size from these rules; the preferred one must be among
    // the sizes they give, as with a real driver.
    if (b.granularity == 0 && (b.minimum != b.preferred || b.maximum != b.preferred))
        fail(field + ".granularity", "0 (one size) needs min, max and preferred equal");
    if (b.granularity == -1 && !(isPowerOfTwo(b.minimum) && isPowerOfTwo(b.maximum) && isPowerOfTwo(b.preferred)))
        fail(field + ".granularity", "-1 (powers of two) needs min, max and preferred to be powers of two");
    // Steps are counted from min, not from 0: with min 128 and granularity 64, a preferred 448 is
    // 5 steps up and passes, while 480 leaves a remainder of 32. This check does not ask max to
    // lie on a step.
    if (b.granularity > 0 && (b.preferred - b.minimum) % b.granularity != 0)
        fail(field + ".preferred", "is not min plus a multiple of granularity");
    return b;
}

std::vector<double> parseRates(const json& value, const std::string& field) {
    if (!value.is_array() || value.empty()) fail(field, "expected a non-empty array of rates in Hz");
    std::vector<double> rates;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string at = field + "[" + std::to_string(i) + "]";
        if (!value[i].is_number()) fail(at, "expected a rate in Hz");
        const double rate = value[i].get<double>();
        if (!std::isfinite(rate) || rate < 1000.0 || rate > 768000.0) fail(at, "must be from 1000 to 768000 Hz");
        rates.push_back(rate);
    }
    return rates;
}

struct MessageName {
    const char* name;
    HostMessage message;
};
constexpr MessageName kMessages[] = {
    {"bufferSizeChange", HostMessage::BufferSizeChange},
    {"resync", HostMessage::Resync},
    {"latenciesChanged", HostMessage::LatenciesChanged},
};

void parseMessage(const json& value, const std::string& field, AsioBehaviour& b) {
    if (!value.is_object()) fail(field, "expected an object with frames, selector and value");
    static constexpr const char* kKeys[] = {"frames", "selector", "value"};
    onlyKeys(value, field, kKeys);
    auto frames = value.find("frames");
    if (frames == value.end()) fail(field + ".frames", "missing");
    b.messageAfterFrames = framesAfter(*frames, field + ".frames");
    auto selector = value.find("selector");
    // A missing selector, or one that is no string, becomes "", which matches no name, so the
    // error for unknown names covers these cases too.
    const std::string name = selector != value.end() && selector->is_string() ? selector->get<std::string>() : "";
    bool known = false;
    for (const auto& m : kMessages) {
        if (name == m.name) {
            b.message = m.message;
            known = true;
        }
    }
    if (!known) fail(field + ".selector", "expected \"bufferSizeChange\", \"resync\" or \"latenciesChanged\"");
    // The value may be left out. The separate unsigned test catches numbers above the signed
    // 64-bit range, which wrap when read as long long: 18446744073709551615 would read as -1 and
    // pass both limits.
    if (auto v = value.find("value"); v != value.end()) {
        // asioMessage's value is a 32-bit long.
        if (!v->is_number_integer() || v->get<long long>() < -2147483648LL || v->get<long long>() > 2147483647LL ||
            (v->is_number_unsigned() && v->get<unsigned long long>() > 2147483647ULL))
            fail(field + ".value", "expected a whole number from -2147483648 to 2147483647");
        b.messageValue = static_cast<long>(v->get<long long>());
    }
}

void parseSkip(const json& value, const std::string& field, AsioBehaviour& b) {
    if (!value.is_object()) fail(field, "expected an object with frames and buffers");
    static constexpr const char* kKeys[] = {"frames", "buffers"};
    onlyKeys(value, field, kKeys);
    auto frames = value.find("frames");
    auto buffers = value.find("buffers");
    if (frames == value.end()) fail(field + ".frames", "missing");
    if (buffers == value.end()) fail(field + ".buffers", "missing");
    b.skipBuffersAfterFrames = framesAfter(*frames, field + ".frames");
    if (!buffers->is_number_unsigned() || buffers->get<unsigned long long>() < 1 ||
        buffers->get<unsigned long long>() > 1000)
        fail(field + ".buffers", "expected a number of buffers from 1 to 1000");
    b.skippedBuffers = static_cast<long>(buffers->get<unsigned long long>());
}

AsioBehaviour parseBehaviour(const json& asio, const std::string& field) {
    AsioBehaviour b;
    if (!asio.is_object()) fail(field, "expected an object");
    // Each key read below has to be in this list as well, or onlyKeys refuses it.
    static constexpr const char* kKeys[] = {"threadAffine",
                                            "sampleType",
                                            "bufferSizes",
                                            "sampleRates",
                                            "timeInfo",
                                            "outputReady",
                                            "resetRequestAfterFrames",
                                            "bufferSizesAfterReset",
                                            "sampleRatesAfterReset",
                                            "messageAfterFrames",
                                            "silentAfterFrames",
                                            "skipBuffersAfterFrames",
                                            "chatter"};
    onlyKeys(asio, field, kKeys);
    // A missing key leaves otherThreads at its own default, while true gives Refused and false
    // gives Free. Because of the contains test, the fallback passed to flag goes unused.
    if (asio.contains("threadAffine"))
        b.otherThreads = flag(asio, field, "threadAffine", true) ? OtherThreads::Refused : OtherThreads::Free;
    b.timeInfo = flag(asio, field, "timeInfo", b.timeInfo);
    b.outputReady = flag(asio, field, "outputReady", b.outputReady);
    b.chatter = flag(asio, field, "chatter", b.chatter);
    if (auto it = asio.find("sampleType"); it != asio.end()) {
        const std::string text = it->is_string() ? it->get<std::string>() : std::string();
        bool known = false;
        for (const auto& f : kFormats) {
            if (text == f.name) {
                b.sampleType = f.format;
                known = true;
            }
        }
        if (!known) fail(field + ".sampleType", "unknown sample type (Int32LSB, Int16LSB, Int24LSB or Float32LSB)");
    }
    if (auto it = asio.find("bufferSizes"); it != asio.end())
        b.bufferSizes = parseBufferSizes(*it, field + ".bufferSizes");
    if (auto it = asio.find("sampleRates"); it != asio.end()) b.sampleRates = parseRates(*it, field + ".sampleRates");
    // Has to be read before the two settings that follow, whose checks look at it. A 0 there means
    // that the key was missing, because framesAfter refuses a written 0.
    if (auto it = asio.find("resetRequestAfterFrames"); it != asio.end())
        b.resetRequestAfterFrames = framesAfter(*it, field + ".resetRequestAfterFrames");
    // The settings after a reset need the reset that brings them.
    if (auto it = asio.find("bufferSizesAfterReset"); it != asio.end()) {
        b.bufferSizesAfterReset = parseBufferSizes(*it, field + ".bufferSizesAfterReset");
        if (b.resetRequestAfterFrames == 0) fail(field + ".bufferSizesAfterReset", "needs resetRequestAfterFrames");
    }
    if (auto it = asio.find("sampleRatesAfterReset"); it != asio.end()) {
        b.sampleRatesAfterReset = parseRates(*it, field + ".sampleRatesAfterReset");
        if (b.resetRequestAfterFrames == 0) fail(field + ".sampleRatesAfterReset", "needs resetRequestAfterFrames");
    }
    if (auto it = asio.find("messageAfterFrames"); it != asio.end())
        parseMessage(*it, field + ".messageAfterFrames", b);
    if (auto it = asio.find("silentAfterFrames"); it != asio.end())
        b.silentAfterFrames = framesAfter(*it, field + ".silentAfterFrames");
    if (auto it = asio.find("skipBuffersAfterFrames"); it != asio.end())
        parseSkip(*it, field + ".skipBuffersAfterFrames", b);
    return b;
}

}  // namespace

// The range comes first, then the kind of granularity. From 64 to 1024, -1 takes 512 but not 500;
// with min 128 and granularity 64, 192 is taken and 200 is not. The remainder is reached only once
// granularity 0 has been handled, so it does not divide by zero.
bool BufferSizes::takes(long n) const {
    if (n < minimum || n > maximum) return false;
    if (granularity == 0) return n == preferred;
    if (granularity == -1) return isPowerOfTwo(n);
    return (n - minimum) % granularity == 0;
}

// Returns true with one entry per device, in the order of the array, so an index fits both. On
// failure out keeps its old content and problem holds the reason; on success problem is left
// alone.
bool parseAsioBehaviours(const std::string& text, std::vector<AsioBehaviour>& out, std::string& problem) {
    try {
        // The document has passed the description parser, so it is JSON with
        // a "devices" array of objects.
        const json root = json::parse(text);
        const json& devices = root.at("devices");
        std::vector<AsioBehaviour> behaviours;
        for (std::size_t i = 0; i < devices.size(); ++i) {
            const std::string field = "devices[" + std::to_string(i) + "].asio";
            auto it = devices[i].find("asio");
            // A device without the object still gets an entry of defaults, which keeps the indexes
            // aligned.
            behaviours.push_back(it == devices[i].end() ? AsioBehaviour{} : parseBehaviour(*it, field));
        }
        out = std::move(behaviours);
        return true;
    } catch (const Problem& p) {
        problem = p.text;
    } catch (const std::exception& e) {
        // Faults of the document as a whole, such as text that is no JSON, have no field path and
        // get this marker instead.
        problem = std::string("(document): ") + e.what();
    }
    return false;
}

}  // namespace kemo::virtual_asio
