/*
 * Turns a test's device list into a JSON description that the virtual back end is pointed at, and
 * stops the library around each test. A VirtualSet only puts the description in place; starting
 * the library is left to the test.
 */
#include "support/virtual_set.h"

#include <nlohmann/json.hpp>

#include "KemoASIO.h"
#include "support/stop_library.h"

namespace kemo::test {

VirtualDevice motuDevice(std::vector<std::string> inputs) {
    return {"MOTU Audio ASIO", std::move(inputs), channelNames("Out", 2)};
}

VirtualDevice plainDevice(const std::string& name, int inputs, int outputs) {
    return {name, channelNames("In", inputs), channelNames("Out", outputs)};
}

VirtualSet::VirtualSet(const std::vector<VirtualDevice>& devices, const std::map<std::string, int>& faults) {
    nlohmann::json description;
    description["devices"] = nlohmann::json::array();
    for (const VirtualDevice& d : devices)
        description["devices"].push_back({{"name", d.name}, {"inputs", d.inputs}, {"outputs", d.outputs}});
    if (!faults.empty()) description["faults"] = faults;
    drivers_ = std::make_unique<VirtualDrivers>(description.dump());
}

void StoppedLibrary::SetUp() { stopEverything(); }
void StoppedLibrary::TearDown() { stopEverything(); }

void StoppedLibrary::stopEverything() {
    // Logging goes off first, so the stop itself sends no lines to a callback that a test left
    // behind.
    ASIO_SetLogging(0, nullptr);
    stopLibrary();
}

}  // namespace kemo::test
