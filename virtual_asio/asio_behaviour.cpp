#include "asio_behaviour.h"

#include <cmath>

#include <nlohmann/json.hpp>

namespace kemo::virtual_asio {

namespace {

using nlohmann::json;

// Thrown inside the parser only, caught below.
struct Problem {
    std::string text;
};

[[noreturn]] void fail(const std::string& field, const std::string& what) { throw Problem{field + ": " + what}; }

bool flag(const json& object, const std::string& field, const char* key, bool fallback) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!it->is_boolean()) fail(field + "." + key, "expected true or false");
    return it->get<bool>();
}

long frames(const json& object, const std::string& field, const char* key, long fallback, long lowest) {
    auto it = object.find(key);
    if (it == object.end()) return fallback;
    if (!it->is_number_integer()) fail(field + "." + key, "expected a whole number of frames");
    const long long n =
        it->is_number_unsigned() && it->get<unsigned long long>() > 1000000ull ? 1000001LL : it->get<long long>();
    if (n < lowest || n > 1000000) fail(field + "." + key, "must be from " + std::to_string(lowest) + " to 1000000");
    return static_cast<long>(n);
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

bool isPowerOfTwo(long n) { return n > 0 && (n & (n - 1)) == 0; }

void parseBufferSizes(const json& value, const std::string& field, AsioBehaviour& b) {
    if (!value.is_object()) fail(field, "expected an object with min, max, preferred and granularity");
    b.minimumFrames = frames(value, field, "min", b.minimumFrames, 1);
    b.maximumFrames = frames(value, field, "max", b.maximumFrames, 1);
    b.preferredFrames = frames(value, field, "preferred", b.preferredFrames, 1);
    b.granularity = frames(value, field, "granularity", b.granularity, -1);
    if (b.minimumFrames > b.maximumFrames) fail(field, "min is above max");
    if (b.preferredFrames < b.minimumFrames || b.preferredFrames > b.maximumFrames)
        fail(field + ".preferred", "must lie from min to max");
    // A host picks a size from these rules; the preferred one must be among
    // the sizes they give, as with a real driver.
    if (b.granularity == 0 && (b.minimumFrames != b.preferredFrames || b.maximumFrames != b.preferredFrames))
        fail(field + ".granularity", "0 (one size) needs min, max and preferred equal");
    if (b.granularity == -1 &&
        !(isPowerOfTwo(b.minimumFrames) && isPowerOfTwo(b.maximumFrames) && isPowerOfTwo(b.preferredFrames)))
        fail(field + ".granularity", "-1 (powers of two) needs min, max and preferred to be powers of two");
    if (b.granularity > 0 && (b.preferredFrames - b.minimumFrames) % b.granularity != 0)
        fail(field + ".preferred", "is not min plus a multiple of granularity");
}

void parseRates(const json& value, const std::string& field, AsioBehaviour& b) {
    if (!value.is_array() || value.empty()) fail(field, "expected a non-empty array of rates in Hz");
    b.sampleRates.clear();
    for (std::size_t i = 0; i < value.size(); ++i) {
        const std::string at = field + "[" + std::to_string(i) + "]";
        if (!value[i].is_number()) fail(at, "expected a rate in Hz");
        const double rate = value[i].get<double>();
        if (!std::isfinite(rate) || rate < 1000.0 || rate > 768000.0) fail(at, "must be from 1000 to 768000 Hz");
        b.sampleRates.push_back(rate);
    }
}

AsioBehaviour parseBehaviour(const json& asio, const std::string& field) {
    AsioBehaviour b;
    if (!asio.is_object()) fail(field, "expected an object");
    b.threadAffine = flag(asio, field, "threadAffine", b.threadAffine);
    b.timeInfo = flag(asio, field, "timeInfo", b.timeInfo);
    b.outputReady = flag(asio, field, "outputReady", b.outputReady);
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
    if (auto it = asio.find("bufferSizes"); it != asio.end()) parseBufferSizes(*it, field + ".bufferSizes", b);
    if (auto it = asio.find("sampleRates"); it != asio.end()) parseRates(*it, field + ".sampleRates", b);
    if (auto it = asio.find("resetRequestAfterFrames"); it != asio.end()) {
        if (!it->is_number_unsigned() || it->get<unsigned long long>() == 0)
            fail(field + ".resetRequestAfterFrames", "expected a number of frames above 0");
        b.resetRequestAfterFrames = it->get<std::uint64_t>();
    }
    if (auto it = asio.find("stopHoldMs"); it != asio.end()) {
        if (!it->is_number_unsigned() || it->get<unsigned long long>() > 60000ull)
            fail(field + ".stopHoldMs", "expected milliseconds from 0 to 60000");
        b.stopHoldMs = static_cast<long>(it->get<unsigned long long>());
    }
    for (const auto& [key, value] : asio.items()) {
        static_cast<void>(value);
        // A misspelt key would otherwise silently leave its default.
        static constexpr const char* kKeys[] = {"threadAffine",
                                                "sampleType",
                                                "bufferSizes",
                                                "sampleRates",
                                                "timeInfo",
                                                "outputReady",
                                                "resetRequestAfterFrames",
                                                "stopHoldMs"};
        bool known = false;
        for (const char* k : kKeys) known = known || key == k;
        if (!known) fail(field + "." + key, "unknown key");
    }
    return b;
}

}  // namespace

bool AsioBehaviour::takesBufferSize(long n) const {
    if (n < minimumFrames || n > maximumFrames) return false;
    if (granularity == 0) return n == preferredFrames;
    if (granularity == -1) return isPowerOfTwo(n);
    return (n - minimumFrames) % granularity == 0;
}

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
            behaviours.push_back(it == devices[i].end() ? AsioBehaviour{} : parseBehaviour(*it, field));
        }
        out = std::move(behaviours);
        return true;
    } catch (const Problem& p) {
        problem = p.text;
    } catch (const std::exception& e) {
        problem = std::string("(document): ") + e.what();
    }
    return false;
}

}  // namespace kemo::virtual_asio
