// Fuzzes the virtual driver description parser. Beyond not crashing, every
// answer must hold what the back end relies on:
//  - a refusal gives one line naming what is wrong;
//  - an accepted document is the whole input (no NUL byte anywhere: JSON
//    has none, and what follows one would be silently dropped);
//  - no accepted name holds a NUL (a host compares names as C strings, so
//    "MOTU Audio ASIO\0junk" would pass for the MOTU driver) and no channel
//    name exceeds 31 bytes;
//  - each fault code is the number the document wrote, not a wrapped one;
//  - written back as JSON and parsed again, the description is the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <nlohmann/json.hpp>

#include "virtual_model/description.h"

namespace {

using kemo::virtual_model::Description;
using kemo::virtual_model::FaultCall;
using kemo::virtual_model::kFaultCallCount;
using kemo::virtual_model::Signal;
using nlohmann::json;

// The description's names of the fault calls, in FaultCall order.
constexpr const char* kFaultNames[kFaultCallCount] = {"initialize",  "deviceCount", "openStream", "startStream",
                                                      "abortStream", "closeStream", "terminate"};

[[noreturn]] void broken(const char* what, const std::string& detail) {
    std::fprintf(stderr, "description_fuzzer: %s: %s\n", what, detail.c_str());
    std::abort();
}

const char* signalName(Signal s) {
    switch (s) {
    case Signal::Counter: return "counter";
    case Signal::Silence: return "silence";
    case Signal::Loopback: return "loopback";
    case Signal::Sine: return "sine";
    }
    return "counter";
}

json toJson(const Description& d) {
    json root;
    root["devices"] = json::array();
    for (const auto& device : d.devices) {
        root["devices"].push_back({{"name", device.name},
                                   {"inputs", device.inputs},
                                   {"outputs", device.outputs},
                                   {"defaultLowInputLatency", device.defaultLowInputLatency},
                                   {"signal", signalName(device.signal)}});
    }
    root["faults"] = json::object();
    for (std::size_t i = 0; i < kFaultCallCount; ++i)
        if (d.faults[i] != 0) root["faults"][kFaultNames[i]] = d.faults[i];
    return root;
}

bool same(const Description& a, const Description& b) {
    if (a.faults != b.faults || a.devices.size() != b.devices.size()) return false;
    for (std::size_t i = 0; i < a.devices.size(); ++i) {
        const auto& x = a.devices[i];
        const auto& y = b.devices[i];
        if (x.name != y.name || x.inputs != y.inputs || x.outputs != y.outputs || x.signal != y.signal ||
            x.defaultLowInputLatency != y.defaultLowInputLatency)
            return false;
    }
    return true;
}

void checkName(const std::string& name, const char* what) {
    if (name.find('\0') != std::string::npos) broken("accepted a name holding a NUL", what);
}

void checkAccepted(const std::string& text, const Description& d) {
    if (text.find('\0') != std::string::npos) broken("accepted a document holding a NUL byte", text.substr(0, 200));
    for (const auto& device : d.devices) {
        checkName(device.name, "device name");
        for (const auto* list : {&device.inputs, &device.outputs}) {
            for (const auto& name : *list) {
                checkName(name, "channel name");
                if (name.size() > kemo::virtual_model::kMaxChannelName)
                    broken("channel name longer than 31 bytes", name);
            }
        }
    }
    // The faults as the document wrote them (the same JSON reader, so the
    // same rule for repeated keys).
    const json root = json::parse(text);
    if (auto faults = root.find("faults"); faults != root.end()) {
        for (std::size_t i = 0; i < kFaultCallCount; ++i) {
            auto code = faults->find(kFaultNames[i]);
            if (code == faults->end()) continue;
            if (*code != json(d.faults[i]))
                broken("fault code changed",
                       std::string(kFaultNames[i]) + ": " + code->dump() + " taken as " + std::to_string(d.faults[i]));
        }
    }
    Description again;
    std::string problem;
    const std::string written = toJson(d).dump();
    if (!kemo::virtual_model::parseDescription(written, again, problem)) broken("written back, refused", problem);
    if (!same(d, again)) broken("written back, parsed differently", written.substr(0, 400));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Description d;
    std::string problem;
    if (!kemo::virtual_model::parseDescription(text, d, problem)) {
        if (problem.empty() || problem.find('\n') != std::string::npos)
            broken("a refusal must be one line", "\"" + problem + "\"");
        return 0;
    }
    checkAccepted(text, d);
    return 0;
}
