// The host's start and stop of the library and the calls around them:
// initialise on a shipped preset or a faulty description, terminate, the
// device list, the model search, logging; and the quarantine of closed records.
#include "host.h"

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <gtest/gtest.h>

#include "support/stop_library.h"

namespace kemo::test::call_sequence {

using namespace std::chrono_literals;

namespace {

void KEMOASIO_CALL checkLine(const char* line) {
    if (line == nullptr || std::strlen(line) > 255) std::abort();  // past the 256-byte line buffer
}

// Descriptions: the shipped presets and a few with faults.
std::string preset(const char* name) { return std::string(KEMO_PRESET_DIR) + "/" + name + ".json"; }

}  // namespace

GenericDeviceInfo Host::info_;

Host::Host(unsigned seed, Watchdog& watchdog) : rng_(seed), seed_(seed), watchdog_(watchdog) {
    const std::string ftu = R"({"name": "M-Audio USB 2.0 ASIO",
        "inputs": ["Mic/Inst 1", "Mic/Inst 2", "Mic/Inst 3", "Mic/Inst 4", "Line 5", "Line 6", "S/PDIF In L", "S/PDIF In R"],
        "outputs": ["Output 1", "Output 2", "Output 3", "Output 4", "Output 5", "Output 6", "S/PDIF Out L", "S/PDIF Out R"]})";
    faultFiles_.push_back(
        std::make_unique<TempFile>(R"({"devices": [)" + ftu + R"(], "faults": {"openStream": -9985}})"));
    faultFiles_.push_back(
        std::make_unique<TempFile>(R"({"devices": [)" + ftu + R"(], "faults": {"deviceCount": -9999}})"));
    faultFiles_.push_back(std::make_unique<TempFile>(R"({"devices": [)" + ftu +
                                                     R"(], "faults": {"closeStream": -9999, "abortStream": -9999}})"));
}

void Host::run() {
    for (calls_ = 0; calls_ < kCallsPerSeed && !::testing::Test::HasFatalFailure(); ++calls_) {
        step();
        ageQuarantine();
    }
}

void Host::finish() {
    enter("ASIO_Terminate");
    ASIO_SetLogging(0, nullptr);
    stopLibrary();
    for (auto& r : live_) closeRecord(*r, "the final terminate");
    std::this_thread::sleep_for(20ms);  // a few buffers of the clock
    for (auto& r : live_) release(*r);
    live_.clear();
}

int32_t Host::arg(int low, int high) {
    if (chance(90)) return low + pick(high - low + 1);
    const int32_t odd[] = {INT_MIN, INT_MAX, -1, 32, 33, 256};
    return chance(50) ? odd[pick(6)] : static_cast<int32_t>(rng_());
}

Record* Host::anyRecord() {
    return live_.empty() ? nullptr : live_[static_cast<std::size_t>(pick(static_cast<int>(live_.size())))].get();
}

Record* Host::recordFor(Family family, int device) {
    std::vector<Record*> bound;
    for (auto& r : live_)
        if (!r->closed && r->family == family && r->device == device) bound.push_back(r.get());
    if (!bound.empty() && chance(50)) return bound[static_cast<std::size_t>(pick(static_cast<int>(bound.size())))];
    if (live_.size() >= 32) return nullptr;
    live_.push_back(makeRecord(rng_, chance(4)));
    return live_.back().get();
}

void Host::step() {
    const int roll = pick(100);
    if (roll < 3) {
        // Mostly a good description; now and then one with faults, or none.
        const std::string good[] = {preset("ftu"), preset("generic-loopback"), preset("studio")};
        const std::string bad[] = {faultFiles_[0]->path(), faultFiles_[1]->path(), faultFiles_[2]->path(),
                                   preset("no-such-preset")};
        setEnv("KEMOASIO_VIRTUAL_DRIVERS", chance(85) ? good[pick(3)] : bad[pick(4)]);
        enter("ASIO_Initialize");
        ASIO_Initialize();
    } else if (roll < 4) {
        enter("ASIO_Terminate");
        ASIO_Terminate();
        // The back end has closed every stream: no record may be touched now.
        for (auto& r : live_) closeRecord(*r, "ASIO_Terminate");
    } else if (roll < 8) {
        enter("ASIO_GetGenericDeviceInfo");
        haveInfo_ = ASIO_GetGenericDeviceInfo(&info_) == 0;
    } else if (roll < 10) {
        enter("ASIO_FindKemoDevice");
        ASIO_FindKemoDevice(arg(-1, 6));
    } else if (roll < 11) {
        enter("ASIO_SetLogging");
        ASIO_SetLogging(pick(2), checkLine);
    } else if (roll < 26) {
        openKemo();
    } else if (roll < 41) {
        openGeneric();
    } else if (roll < 64) {
        streamCall();
    } else if (roll < 88) {
        transfer();
    } else {
        std::this_thread::sleep_for(std::chrono::microseconds(pick(3000)));
    }
}

void Host::ageQuarantine() {
    for (std::size_t i = 0; i < live_.size();) {
        Record& r = *live_[i];
        if (r.closed && --r.quarantine <= 0) {
            release(r);
            live_.erase(live_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

void Host::release(Record& r) {
    if (!r.closed) return;  // still the library's: freed after the final terminate
    const std::string changed = r.changes();
    if (!changed.empty() && !touchReported_) {
        touchReported_ = true;
        ADD_FAILURE() << "seed " << seed_ << ", call " << calls_ << ": a record was written after " << r.closedBy
                      << " had returned (" << changed << ")";
    }
    ++checked_;
}

}  // namespace kemo::test::call_sequence
