// kemoasio.exe on wineasio: a pattern played by one process comes back
// exact in the 32-bit recording of another. (The exit status of failing
// commands, as a shell sees it, is checked by run.sh.)
#include <windows.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "wineasio_host.h"

namespace {

using namespace wineasio_test;

void put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
}

// A 16-bit stereo WAV file at 48000 Hz of the pattern.
void writeWav(const std::string& path, const Pattern& pattern) {
    const auto bytes = static_cast<std::uint32_t>(pattern.samples().size() * 2);
    std::string h = "RIFF";
    put32(h, 36 + bytes);
    h += "WAVEfmt ";
    put32(h, 16);
    put32(h, 1 | 2u << 16);   // PCM, two channels
    put32(h, 48000);          // frames per second
    put32(h, 48000 * 4);      // bytes per second
    put32(h, 4 | 16u << 16);  // 4 bytes a frame, 16 bits a sample
    h += "data";
    put32(h, bytes);
    std::ofstream out(path, std::ios::binary);
    out.write(h.data(), static_cast<std::streamsize>(h.size()));
    out.write(reinterpret_cast<const char*>(pattern.samples().data()), static_cast<std::streamsize>(bytes));
}

std::uint32_t get(const std::string& s, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)])) << (8 * i);
    return v;
}

// The samples of a 32-bit stereo WAV file (plain or extensible header);
// false when it is not one.
bool readWav32(const std::string& path, std::vector<std::int32_t>& samples) {
    std::ifstream in(path, std::ios::binary);
    const std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (s.size() < 12 || s.compare(0, 4, "RIFF") != 0 || s.compare(8, 4, "WAVE") != 0) return false;
    bool format = false;
    for (std::size_t at = 12; at + 8 <= s.size();) {
        const std::string id = s.substr(at, 4);
        const std::size_t size = get(s, at + 4, 4);
        if (id == "fmt ") format = get(s, at + 10, 2) == 2 && get(s, at + 22, 2) == 32;
        if (id == "data") {
            if (!format) return false;
            const std::size_t bytes = std::min(size, s.size() - at - 8) / 8 * 8;
            samples.resize(bytes / 4);
            std::memcpy(samples.data(), s.data() + at + 8, bytes);
            return true;
        }
        at += 8 + size + (size & 1);
    }
    return false;
}

class Tool : public OnWineASIO {};

// `play` in one process to outputs 3,4, `record --bits 32` of inputs 5,6
// in another (run.sh routes kemo_play:out_3,4 to kemo_rec:in_5,6): every
// one of the 96,000 frames of noise is in the recording, in order and
// unchanged.
TEST_F(Tool, PlayIntoRecordIsExact) {
    // Only the two tool processes use the driver meanwhile.
    ASSERT_EQ(ASIO_Terminate(), 0);
    initialized = false;
    const Pattern pattern(2 * 48000, 0x600dcafeu);
    const std::string played = controlFile("pattern.wav"), recorded = controlFile("recorded.wav");
    writeWav(played, pattern);
    void* recording =
        startTool("record --device \"WineASIO Driver\" --inputs 5,6 --seconds 5 --bits 32 -q -o \"" + recorded + "\"",
                  "kemo_rec");
    // The recording's ports first, so that nothing played is missed.
    const auto start = Clock::now();
    while (server("ports").find("kemo_rec:in_5") == std::string::npos && msSince(start) < 10000) Sleep(50);
    std::string playErr, recordErr;
    EXPECT_EQ(runTool("play --device \"WineASIO Driver\" --outputs 3,4 -q \"" + played + "\"", "kemo_play", nullptr,
                      &playErr),
              0)
        << playErr;
    EXPECT_EQ(waitForTool(recording, 30000, "kemo_rec", nullptr, &recordErr), 0) << recordErr;
    std::vector<std::int32_t> samples;
    ASSERT_TRUE(readWav32(recorded, samples)) << "no 32-bit stereo WAV file from record";
    const Arrival a = arrival(pattern, samples);
    std::printf("play -> record: %s\n", describe(a).c_str());
    EXPECT_EQ(a.sounding, pattern.noiseFrames());
    EXPECT_EQ(a.wrong, 0u);
    EXPECT_EQ(a.jumps, 0u);
    EXPECT_EQ(a.silentInside, 0u);
}

// `record -o -`: stdout holds the WAV stream alone, whatever the driver
// prints on it, half a second of it. Off for now: wineasio's Unix half
// writes its note onto the Wine process's Unix descriptor 1, below every
// Windows handle the tool can point elsewhere, so the file begins with it
// and libsndfile refuses to write a header after it. The virtual ASIO
// driver's "chatter" case (tool_on_virtual_asio.sh) covers a driver that
// prints through Windows.
TEST_F(Tool, DISABLED_RecordToStdoutIsTheWavStreamAlone) {
    ASSERT_EQ(ASIO_Terminate(), 0);
    initialized = false;
    std::string err;
    EXPECT_EQ(runTool("record --device \"WineASIO Driver\" --inputs 5,6 --seconds 0.5 --bits 32 -q -o -", "kemo_rec",
                      nullptr, &err),
              0)
        << err;
    std::vector<std::int32_t> samples;
    ASSERT_TRUE(readWav32(controlFile("kemo_rec.out"), samples)) << "stdout is not a 32-bit stereo WAV stream alone";
    EXPECT_EQ(samples.size(), 2u * 24000);
}

}  // namespace
