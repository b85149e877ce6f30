/*
 * Plays the host's part towards the library for the tests: it owns the ring buffers streams read
 * and write, opens and closes streams, and collects log lines. A Record ties a ring to its
 * storage, and readFrames drains that ring by polling until enough frames or the deadline has
 * come. roundTrip joins these into a loopback: the pattern goes into the output ring, both streams
 * open, the input handle is started, and the recording is read back. noise and firstSound serve to
 * make such a pattern and find where it begins in a recording.
 */
#include "asio_host.h"

#include <windows.h>
#include <cstdlib>
#include <cstring>

#include <gtest/gtest.h>

namespace asio_test {

namespace {
// The log callback has no context argument, so its lines land in this one list; a second Logging
// object would empty the first one's lines.
std::vector<std::string> captured;
void KEMOASIO_CALL capture(const char* line) { captured.emplace_back(line); }
}  // namespace

std::string presetPath() {
    const char* path = std::getenv("KEMOASIO_ASIO_DRIVERS");
    return path ? path : "";
}

std::string presetName() {
    const std::string path = presetPath();
    const auto slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The ring is set up on storage.data(), so storage must not be resized while the ring is in use.
Record::Record(int direction, int chans, std::int32_t bytes) : storage(static_cast<std::size_t>(bytes)) {
    RingBuffer_Initialize(&rwbl.ring, bytes, storage.data());
    rwbl.direction = direction;
    rwbl.chans = chans;
}

bool waitForReadable(Rwbl& record, std::int32_t bytes, int ms) {
    const DWORD start = GetTickCount();
    while (RingBuffer_GetReadAvailable(&record.ring) < bytes) {
        // The unsigned difference stays right when the tick count wraps to 0.
        if (GetTickCount() - start > static_cast<DWORD>(ms)) return false;
        Sleep(2);
    }
    return true;
}

bool readFrames(Rwbl& record, std::vector<std::int32_t>& samples, std::size_t frames, int ms) {
    samples.assign(2 * frames, 0);
    std::size_t got = 0;
    const DWORD start = GetTickCount();
    while (got < frames) {
        // A frame is 8 bytes, two int32 samples. With 40 of 100 frames read, this asks for 480
        // bytes and stores them from samples[80].
        const auto want = static_cast<std::int32_t>((frames - got) * 8);
        const std::int32_t n = RingBuffer_Read(&record.ring, samples.data() + 2 * got, want);
        got += static_cast<std::size_t>(n) / 8;
        // The deadline is looked at only while frames are missing, so a read that completes late
        // still counts as a success.
        if (got < frames) {
            if (GetTickCount() - start > static_cast<DWORD>(ms)) return false;
            Sleep(2);
        }
    }
    return true;
}

Logging::Logging() {
    captured.clear();
    ASIO_SetLogging(1, capture);
}
Logging::~Logging() { ASIO_SetLogging(0, nullptr); }
const std::vector<std::string>& Logging::lines() const { return captured; }
bool Logging::has(const std::string& line) const {
    for (const auto& l : captured) {
        if (l == line) return true;
    }
    return false;
}
std::string Logging::all() const {
    std::string text;
    for (const auto& l : captured) text += l;
    return text;
}

std::vector<std::int16_t> noise(std::size_t frames, std::uint32_t seed) {
    std::vector<std::int16_t> samples(2 * frames);
    std::uint32_t x = seed;
    for (auto& s : samples) {
        // A linear congruential step modulo 2^32, so one seed gives the same noise on every run.
        // The sample is taken from the high half: seed 0 gives x = 1013904223 and a first sample
        // of 15470.
        x = x * 1664525u + 1013904223u;
        s = static_cast<std::int16_t>(x >> 16);
        if (s == 0) s = 1;
    }
    return samples;
}

std::size_t firstSound(const std::vector<std::int32_t>& frames) {
    for (std::size_t f = 0; 2 * f < frames.size(); ++f) {
        if (frames[2 * f] != 0 || frames[2 * f + 1] != 0) return f;
    }
    return frames.size() / 2;
}

void roundTrip(const char* deviceName, const std::vector<std::int16_t>& pattern, const int (&ins)[2],
               const int (&outs)[2], std::vector<std::int32_t>& frames, std::size_t recordFrames, int ms) {
    GenericDeviceSetup setup{};
    setup.deviceNumber = 1;
    std::strncpy(setup.name, deviceName, sizeof setup.name - 1);
    setup.micCount = 2;
    setup.micChannels[0] = ins[0];
    setup.micChannels[1] = ins[1];
    setup.analogOutCount = 2;
    setup.analogOutChannels[0] = outs[0];
    setup.analogOutChannels[1] = outs[1];
    Record in(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 20);
    Record out(KEMO_DIRECTION_OUTPUT, KEMO_CHANS_ANALOG12, 1 << 17);
    // pattern.size() counts samples of both channels, 2 bytes each. The pattern must fit the
    // output ring's 131072 bytes, which is 32768 stereo frames, or the next check fails.
    const auto bytes = static_cast<std::int32_t>(pattern.size() * 2);
    ASSERT_EQ(RingBuffer_Write(&out.rwbl.ring, pattern.data(), bytes), bytes);
    Rwbl* inHandle = nullptr;
    Rwbl* outHandle = nullptr;
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &in.rwbl, &inHandle), 0);
    ASSERT_EQ(ASIO_OpenGenericAudioStream(&setup, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, &out.rwbl, &outHandle), 0);
    ASSERT_EQ(ASIO_StartStream(inHandle), 0);
    const bool read = readFrames(in.rwbl, frames, recordFrames, ms);
    EXPECT_EQ(ASIO_AbortStream(inHandle), 0);
    EXPECT_EQ(ASIO_CloseAudioStream(inHandle), 0);
    EXPECT_EQ(ASIO_CloseAudioStream(outHandle), 0);
    // Checked only after both streams are closed, so that a timeout does not leave them open on
    // records about to be destroyed. A failed ASSERT returns from this function only; the calling
    // test runs on.
    ASSERT_TRUE(read);
}

void expectInputOpenRefused(int model, int source, const std::string& logLine) {
    Record in(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 16);
    // Starts as a non-null value, so the last check proves that the refused open itself wrote
    // null.
    Rwbl* handle = reinterpret_cast<Rwbl*>(&in);
    Logging log;
    EXPECT_EQ(ASIO_OpenKemoAudioStream(model, source, KEMO_DEST_NONE, &in.rwbl, &handle), -1);
    EXPECT_TRUE(log.has(logLine)) << log.all();
    EXPECT_EQ(handle, nullptr);
}

}  // namespace asio_test
