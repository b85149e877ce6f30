/*
 * Turns the JSON text of a description into a Description, or into one line that says where and
 * why it was refused. loadDescription reads the whole file and hands its bytes to
 * parseDescription, which parses them and then walks the devices and the optional faults. The
 * helpers below carry the path of the field they are reading, and the first problem ends the parse
 * with a throw that parseDescription turns into its return value and text. The result is built in
 * a local object and moved to the caller only once everything has passed, so a refused description
 * leaves the caller's object as it was.
 */
#include "virtual_model/description.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace kemo::virtual_model {
namespace {

using nlohmann::json;

// A description problem: thrown inside the parser only, caught below.
struct Problem {
    // Field path and reason, joined by fail; it may still hold raw control characters, which
    // oneLine escapes before the text reaches the caller.
    std::string text;
};

// Problem does not derive from std::exception, so it needs its own catch clause in
// parseDescription.
[[noreturn]] void fail(const std::string& field, const std::string& what) { throw Problem{field + ": " + what}; }

// Signed, unsigned and floating-point values are separate types in the JSON library; all three
// fall to the default.
const char* typeName(const json& value) {
    switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    case json::value_t::binary: return "binary data";
    case json::value_t::discarded: return "nothing";
    default: return "a number";
    }
}

[[noreturn]] void wrongType(const std::string& field, const char* expected, const json& found) {
    fail(field, std::string("expected ") + expected + ", found " + typeName(found));
}

// Cuts to at most `limit` bytes without splitting a UTF-8 sequence.
std::string cutName(const std::string& name, std::size_t limit) {
    if (name.size() <= limit) return name;
    // name[end] is the first byte dropped. If it is a continuation byte (10xxxxxx), the cut would
    // fall inside a character, so the end moves back to that character's lead byte. With 30 ASCII
    // letters and a two-byte "é" at limit 31, name[31] is a continuation byte, end becomes 30 and
    // the whole "é" goes.
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

// A name with a NUL in it would be cut there by every C string reader, and
// could then pass for another device's name.
std::string nameText(const json& value, const std::string& field) {
    std::string text = value.get<std::string>();
    if (text.find('\0') != std::string::npos) fail(field, "contains a NUL character");
    return text;
}

// Both lists must be present, but either may be empty, which gives a device without channels on
// that side.
std::vector<std::string> channelNames(const json& device, const std::string& field, const char* key) {
    auto it = device.find(key);
    if (it == device.end()) fail(field + "." + key, "missing");
    if (!it->is_array()) wrongType(field + "." + key, "an array of channel names", *it);
    std::vector<std::string> names;
    names.reserve(it->size());
    for (std::size_t i = 0; i < it->size(); ++i) {
        const json& name = (*it)[i];
        const std::string at = field + "." + key + "[" + std::to_string(i) + "]";
        if (!name.is_string()) wrongType(at, "a string", name);
        // The NUL check sees the full name, so a NUL beyond the cut is refused too.
        names.push_back(cutName(nameText(name, at), kMaxChannelName));
    }
    return names;
}

struct SignalName {
    const char* name;
    Signal signal;
};
// Matched exactly, case included. The error text in parseDevice lists these names by hand, so a
// new entry has to be added there as well.
constexpr SignalName kSignals[] = {
    {"counter", Signal::Counter},
    {"silence", Signal::Silence},
    {"loopback", Signal::Loopback},
    {"sine", Signal::Sine},
};

struct FaultName {
    const char* name;
    FaultCall call;
};
constexpr FaultName kFaults[] = {
    {"initialize", FaultCall::Initialize},   {"deviceCount", FaultCall::DeviceCount},
    {"openStream", FaultCall::OpenStream},   {"startStream", FaultCall::StartStream},
    {"abortStream", FaultCall::AbortStream}, {"closeStream", FaultCall::CloseStream},
    {"terminate", FaultCall::Terminate},
};

// Name, inputs and outputs are required; an optional key that is absent keeps the default from
// Device. Keys not looked up here are ignored.
Device parseDevice(const json& value, const std::string& field) {
    if (!value.is_object()) wrongType(field, "an object", value);
    Device device;

    auto name = value.find("name");
    if (name == value.end()) fail(field + ".name", "missing");
    if (!name->is_string()) wrongType(field + ".name", "a string", *name);
    // Unlike channel names, the device name is kept at full length.
    device.name = nameText(*name, field + ".name");

    device.inputs = channelNames(value, field, "inputs");
    device.outputs = channelNames(value, field, "outputs");

    if (auto latency = value.find("defaultLowInputLatency"); latency != value.end()) {
        // Integers count as numbers here, so 0 or 1 is accepted as well as 0.005.
        if (!latency->is_number()) wrongType(field + ".defaultLowInputLatency", "a number of seconds", *latency);
        double seconds = latency->get<double>();
        if (!std::isfinite(seconds) || seconds < 0)
            fail(field + ".defaultLowInputLatency", "must be 0 or more seconds");
        device.defaultLowInputLatency = seconds;
    }

    if (auto silent = value.find("silentAfterFrames"); silent != value.end()) {
        if (!silent->is_number()) wrongType(field + ".silentAfterFrames", "a number of frames", *silent);
        // The JSON parser stores a non-negative integer as unsigned, so 480 passes while -480 and
        // 480.0 do not. 0 is refused although it is the field's default: a stream that never stops
        // is asked for by leaving the key out.
        if (!silent->is_number_unsigned() || silent->get<unsigned long long>() == 0)
            fail(field + ".silentAfterFrames", "must be a number of frames above 0");
        device.silentAfterFrames = silent->get<std::uint64_t>();
    }

    if (auto signal = value.find("signal"); signal != value.end()) {
        if (!signal->is_string()) wrongType(field + ".signal", "a string", *signal);
        const std::string text = signal->get<std::string>();
        bool known = false;
        for (const auto& s : kSignals) {
            if (text == s.name) {
                device.signal = s.signal;
                known = true;
            }
        }
        if (!known) fail(field + ".signal", "unknown signal \"" + text + "\" (counter, silence, loopback or sine)");
    }
    return device;
}

// Calls that are not listed keep the code 0, meaning no forced failure.
void parseFaults(const json& value, Description& out) {
    if (!value.is_object()) wrongType("faults", "an object", value);
    for (const auto& [key, code] : value.items()) {
        const FaultName* fault = nullptr;
        for (const auto& f : kFaults) {
            if (key == f.name) fault = &f;
        }
        // A misspelt call would otherwise silently never fail.
        if (fault == nullptr) fail("faults." + key, "unknown call");
        if (!code.is_number_integer()) wrongType("faults." + key, "an integer error code", code);
        // Read as signed, an unsigned number above 2^63 would wrap to a negative code.
        const bool positive = code.is_number_unsigned() && code.get<unsigned long long>() > 0;
        // Any positive unsigned value becomes 1, which the next check refuses; 0 and negative
        // numbers are read as they are.
        const auto number = positive ? 1LL : code.get<long long>();
        if (number > 0 || number < -2147483647LL)
            fail("faults." + key, "must be a negative PortAudio error code (or 0)");
        // The range check makes the narrowing to 32 bits exact.
        out.faults[static_cast<std::size_t>(fault->call)] = static_cast<FaultCode>(number);
    }
}

// Line and column (1-based) of a byte offset, for parse errors.
std::string position(const std::string& text, std::size_t byte) {
    std::size_t line = 1, column = 1;
    for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// A problem is one log line: control characters that came from the
// document (an escaped "\n" in a key or a signal name) are shown escaped.
std::string oneLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Plain char may be signed; without the cast, UTF-8 bytes from 0x80 up could be negative,
        // pass the test below 0x20 and be escaped.
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (u < 0x20 || u == 0x7F) {
            static constexpr char kHex[] = "0123456789abcdef";
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace

bool parseDescription(const std::string& text, Description& out, std::string& problem) {
    try {
        // JSON text has no NUL; the parser would take one as the end of the
        // document and ignore what follows.
        if (const std::size_t nul = text.find('\0'); nul != std::string::npos)
            fail("(document)", "NUL byte at " + position(text, nul));
        json root;
        // The fail in this handler leaves the inner try and is caught by the outer one as a
        // Problem.
        try {
            root = json::parse(text);
        } catch (const json::parse_error& e) {
            // The parser points one past the offending character.
            fail("(document)", "not valid JSON at " + position(text, e.byte > 0 ? e.byte - 1 : 0));
        }
        if (!root.is_object()) wrongType("(document)", "an object", root);

        Description result;
        auto devices = root.find("devices");
        if (devices == root.end()) fail("devices", "missing");
        if (!devices->is_array()) wrongType("devices", "an array of devices", *devices);
        result.devices.reserve(devices->size());
        for (std::size_t i = 0; i < devices->size(); ++i)
            result.devices.push_back(parseDevice((*devices)[i], "devices[" + std::to_string(i) + "]"));

        if (auto faults = root.find("faults"); faults != root.end()) parseFaults(*faults, result);

        out = std::move(result);
        return true;
    } catch (const Problem& p) {
        problem = oneLine(p.text);
    } catch (const std::exception& e) {
        // Takes the JSON library's other exceptions, such as a number too large for a double,
        // which is not a parse_error.
        problem = oneLine(std::string("(document): ") + e.what());
    }
    return false;
}

bool loadDescription(const char* path, Description& out, std::string& problem) {
    try {
        // Binary mode keeps line ends untranslated, so reported positions match the bytes in the
        // file.
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            problem = std::string("(file): cannot be opened (") + std::strerror(errno) + ")";
            return false;
        }
        std::ostringstream content;
        content << file.rdbuf();
        if (file.bad()) {
            problem = "(file): cannot be read";
            return false;
        }
        return parseDescription(content.str(), out, problem);
    } catch (const std::exception& e) {
        problem = std::string("(file): ") + e.what();
        return false;
    }
}

}  // namespace kemo::virtual_model
