/*
 * Gives tests a library running on made-up devices, and moves samples through the host's side of
 * the ring buffers. LibraryOn::start turns the device descriptions into JSON, hands them to
 * VirtualDrivers and only then initialises the library; TearDown stops it again. In between, a
 * test opens streams on HostRecords, fills output records through writeOutput or SequencePlayer,
 * and empties input records through drainInput. Input samples are 32 bits and output samples 16
 * bits, so a stereo frame takes 8 bytes one way and 4 the other.
 */
#include "support/open_fixture.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "backend/virtual/virtual_clock.h"
#include "support/stop_library.h"

namespace kemo::test {
using namespace kemo::base;

Device fastTrackUltra(const std::string& signal) {
    return {"M-Audio USB 2.0 ASIO", channelNames("Input", 8), channelNames("Output", 8), signal};
}

// Four named inputs and eight others make the 12 channels, with the guitar inputs first.
Device motu4PreMicGuitar(const std::string& signal) {
    std::vector<std::string> inputs = {"Mic/Guitar 1", "Mic/Guitar 2", "Mic/Line 3", "Mic/Line 4"};
    for (const auto& n : channelNames("Other", 8)) inputs.push_back(n);
    return {"MOTU Audio ASIO", inputs, channelNames("Out", 8), signal};
}

Device usbPre2(const std::string& signal) {
    return {"USBPre 2.0 ASIO driver", channelNames("In", 2), channelNames("Out", 2), signal};
}

Device usbPre(const std::string& signal) {
    return {KEMOASIO_USBPRE_DRIVER_NAME, channelNames("In", 2), channelNames("Out", 2), signal};
}

Device plain(const std::string& name, int inputs, int outputs, const std::string& signal) {
    return {name, channelNames("In", inputs), channelNames("Out", outputs), signal};
}

// The ring is set up over storage's memory, so storage must keep its size while the record is in
// use.
HostRecord::HostRecord(int32_t direction, int32_t chans, int32_t bytes) : storage(static_cast<size_t>(bytes)) {
    RingBuffer_Initialize(&rwbl.ring, bytes, storage.data());
    rwbl.direction = direction;
    rwbl.chans = chans;
    rwbl.devId = -7;  // sentinels: an open call that fails must not write them
    rwbl.asioStream = -7;
}

std::vector<int32_t> drainInput(HostRecord& r) {
    // Rounds down to whole 8-byte frames: with 20 bytes waiting, 16 are read as four samples and 4
    // stay in the ring.
    const int32_t bytes = RingBuffer_GetReadAvailable(&r.rwbl.ring) / 8 * 8;
    std::vector<int32_t> samples(static_cast<size_t>(bytes / 4));
    const int32_t got = RingBuffer_Read(&r.rwbl.ring, samples.data(), bytes);
    samples.resize(static_cast<size_t>(got / 4));
    return samples;
}

// Under the manual clock waiting alone brings no data, since buffers run only when the test runs
// them. The ring is read once more after the loop, so data that arrives at the deadline still
// counts.
bool waitForInput(HostRecord& r, std::chrono::milliseconds within) {
    const auto until = std::chrono::steady_clock::now() + within;
    while (RingBuffer_GetReadAvailable(&r.rwbl.ring) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return RingBuffer_GetReadAvailable(&r.rwbl.ring) > 0;
}

// Rounds the room down to whole 4-byte frames. Ten samples need 20 bytes; with 14 bytes free, 12
// are written and 3 is returned. The caller has to keep what did not fit.
int writeOutput(HostRecord& r, const std::vector<int16_t>& samples) {
    const int32_t room = RingBuffer_GetWriteAvailable(&r.rwbl.ring) / 4 * 4;
    const auto wanted = static_cast<int32_t>(samples.size() * 2);
    const int32_t written = RingBuffer_Write(&r.rwbl.ring, samples.data(), wanted < room ? wanted : room);
    return written / 4;
}

// Takes both the format and the address value from the log's own header, so the expected text
// follows a change there.
std::string addr8(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, KEMO_ADDR8, log::address(p));
    return text;
}

std::string addr(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, KEMO_ADDR, log::address(p));
    return text;
}

void LibraryOn::start(const std::vector<Device>& devices, bool manualClock, const std::map<std::string, int>& faults) {
    nlohmann::json description;
    description["devices"] = nlohmann::json::array();
    for (const Device& d : devices) {
        nlohmann::json device = {{"name", d.name}, {"inputs", d.inputs}, {"outputs", d.outputs}, {"signal", d.signal}};
        // The key is left out for 0, which stands for a device that never falls silent.
        if (d.silentAfterFrames != 0) device["silentAfterFrames"] = d.silentAfterFrames;
        description["devices"].push_back(device);
    }
    if (!faults.empty()) description["faults"] = faults;
    // The old description goes first: it puts the variable back as it found it.
    drivers_.reset();
    // make_unique builds the new object before the assignment would destroy an old one, hence the
    // separate reset above.
    drivers_ = std::make_unique<VirtualDrivers>(description.dump());
    backend::virtual_clock::useManualClock(manualClock);
    // A failed ASSERT leaves only this function; the calling test runs on unless it checks for the
    // failure.
    ASSERT_EQ(ASIO_Initialize(), 0);
}

// The clock goes back to automatic only after the library has stopped. The device description
// outlives this call and goes with the fixture object.
void LibraryOn::TearDown() {
    ASIO_SetLogging(0, nullptr);
    stopLibrary();
    backend::virtual_clock::useManualClock(false);
}

GenericDeviceSetup genericSetup(int deviceNumber, const std::string& name) {
    GenericDeviceSetup s{};
    s.deviceNumber = deviceNumber;
    // Copies at most one byte less than the field holds; the zeroed last byte ends a name that is
    // cut.
    std::strncpy(s.name, name.c_str(), sizeof s.name - 1);
    return s;
}

// micFirst 3 selects channels 3 and 4; the other counts and lists stay zero.
GenericDeviceSetup genericPairSetup(int deviceNumber, const std::string& name, int micFirst, int outFirst) {
    GenericDeviceSetup setup = genericSetup(deviceNumber, name);
    setup.micCount = 2;
    setup.micChannels[0] = micFirst;
    setup.micChannels[1] = micFirst + 1;
    setup.analogOutCount = 2;
    setup.analogOutChannels[0] = outFirst;
    setup.analogOutChannels[1] = outFirst + 1;
    return setup;
}

// Builds exactly as many frames as fit. With 100 frames played and room for 3, it asks for values
// 100 to 102.
void SequencePlayer::topUp(HostRecord& out) {
    std::vector<int16_t> frames;
    const int32_t room = RingBuffer_GetWriteAvailable(&out.rwbl.ring) / 4;
    for (int32_t k = 0; k < room; ++k) {
        const int16_t v = value_(played_ + static_cast<size_t>(k));
        frames.push_back(v);
        // The value -32768 has no 16-bit negative, so a sequence that uses it loses the sign
        // difference between left and right.
        frames.push_back(static_cast<int16_t>(-v));
    }
    // Advances by the frames really written, so the sequence continues without a gap or a repeat.
    played_ += static_cast<size_t>(writeOutput(out, frames));
}

void PrintTo(const RouteCase& c, std::ostream* os) {
    *os << "direction " << c.direction << ", src " << c.src << ", dest " << c.dest << ", chans " << c.chans;
}

// Empties the record, so a second call sees only newer frames. Channel 2 at frame 5 must read
// 0x02000005: the channel in the top byte, the frame number below.
void expectCounterPair(HostRecord& r, int a, int b, uint64_t first, size_t frames) {
    const std::vector<int32_t> got = drainInput(r);
    // Must come before the loop: it keeps the indexes in range, and surplus frames fail as well as
    // missing ones.
    ASSERT_EQ(got.size(), 2 * frames);
    for (size_t f = 0; f < frames; ++f) {
        ASSERT_EQ(got[2 * f], counterSample(a, first + f)) << "frame " << f;
        ASSERT_EQ(got[2 * f + 1], counterSample(b, first + f)) << "frame " << f;
    }
}

}  // namespace kemo::test
