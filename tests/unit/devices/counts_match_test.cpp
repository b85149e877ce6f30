// Whatever sequence of open and close calls a host makes, the routing block
// describes the stream that is open: the callback walks each buffer with the
// channel counts the stream has, and each pair goes to the channels the
// entry's selectors name.
//
// Random call sequences on devices whose inputs loop back their outputs.
// After every call with an open stream, every attached output record is
// given one buffer of frames that name the record's pair; the next buffer's
// input must carry, on each attached input record, exactly what the entry's
// selectors and counts say the device channels received.
#include <algorithm>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "KemoASIO.h"
#include "backend/virtual/virtual_clock.h"
#include "devices/device_tables.h"
#include "support/open_fixture.h"

namespace kemo::test {
using namespace kemo::devices;

namespace {

using backend::virtual_clock::runBuffers;

constexpr int kFrames = 256;
constexpr int kDeviceChannels = 8;

// The sample a host writes for channel `side` of the record in output slot `slot`, frame f.
int16_t outputCode(int slot, int side, int f) { return static_cast<int16_t>(((2 * slot + side + 1) << 9) | (f & 511)); }

struct Routing {
    int32_t src;
    int32_t dest;
    const int32_t* inputSelectors;
    const int32_t* outputSelectors;
    const IoInfo& io;
};

// What device output channel d plays at frame f of a buffer in which every
// served output record had a full buffer of frames.
int16_t expectedOutput(const Routing& r, int d, int f) {
    if (r.dest == KEMO_DEST_NONE) return 0;
    int16_t value = 0;
    const int pairs = r.io.outChannels / 2;
    for (int k = 0; k < r.io.outChannels && k < 8; ++k) {
        if (r.outputSelectors[k] != d) continue;
        const int slot = k / 2;
        value = slot < pairs && r.io.outStreams[slot] != nullptr ? outputCode(slot, k % 2, f) : int16_t{0};
    }
    return value;
}

class CountsMatch : public LibraryOn {
  protected:
    HostRecord& newRecord(int32_t direction, int32_t chans) {
        pool_.push_back(std::make_unique<HostRecord>(direction, chans, 1 << 15));
        return *pool_.back();
    }

    // Picks one attached record of the routing block, or null.
    Rwbl* anyAttached(const IoInfo& io, std::mt19937& rng) {
        std::vector<Rwbl*> attached;
        for (int j = 0; j < 4; ++j) {
            if (io.inStreams[j] != nullptr) attached.push_back(io.inStreams[j]);
            if (io.outStreams[j] != nullptr) attached.push_back(io.outStreams[j]);
        }
        if (attached.empty()) return nullptr;
        return attached[std::uniform_int_distribution<size_t>(0, attached.size() - 1)(rng)];
    }

    // Closes every record still attached, so the next seed starts on an
    // empty device, and starts the library afresh.
    void emptyAndRestart(const IoInfo& io, std::mt19937& rng) {
        while (Rwbl* r = anyAttached(io, rng)) {
            if (ASIO_CloseAudioStream(r) != 0) break;
        }
        ASSERT_EQ(ASIO_Terminate(), 0);
        ASSERT_EQ(ASIO_Initialize(), 0);
    }

    HostRecord* recordOf(const Rwbl* r) {
        for (auto& p : pool_)
            if (p->get() == r) return p.get();
        return nullptr;
    }

    // Runs two buffers on an open stream and checks the second one's input.
    void checkStream(int32_t streamOpen, const Routing& r, const std::string& history) {
        if (streamOpen == 0) return;
        for (auto& p : pool_) RingBuffer_Flush(&p->rwbl.ring);  // the stream is stopped here
        for (int slot = 0; slot < 4; ++slot) {
            Rwbl* rec = r.io.outStreams[slot];
            if (rec == nullptr) continue;
            std::vector<int16_t> frames;
            for (int f = 0; f < kFrames; ++f) {
                frames.push_back(outputCode(slot, 0, f));
                frames.push_back(outputCode(slot, 1, f));
            }
            ASSERT_EQ(writeOutput(*recordOf(rec), frames), kFrames);
        }
        Rwbl* any = nullptr;
        for (int j = 0; j < 4 && any == nullptr; ++j) any = r.io.inStreams[j] ? r.io.inStreams[j] : r.io.outStreams[j];
        ASSERT_NE(any, nullptr);
        ASSERT_EQ(ASIO_StartStream(any), 0) << history;
        ASSERT_EQ(runBuffers(2), 2);
        ASSERT_EQ(ASIO_AbortStream(any), 0);

        const int inPairs = r.src == KEMO_SRC_NONE ? 0 : r.io.inChannels / 2;
        for (int j = 0; j < 4; ++j) {
            Rwbl* rec = r.io.inStreams[j];
            if (rec == nullptr) continue;
            const std::vector<int32_t> got = drainInput(*recordOf(rec));
            if (j >= inPairs) {
                ASSERT_TRUE(got.empty()) << "unserved input slot " << j << " received data\n" << history;
                continue;
            }
            ASSERT_EQ(got.size(), 4u * kFrames) << "input slot " << j << "\n" << history;
            ++checkedRecords_;
            for (int f = 0; f < kFrames; ++f) {
                for (int side = 0; side < 2; ++side) {
                    const int d = r.inputSelectors[2 * j + side];
                    const int32_t want = static_cast<int32_t>(
                        static_cast<uint32_t>(static_cast<int32_t>(expectedOutput(r, d, f))) << 16);
                    ASSERT_EQ(got[static_cast<size_t>(2 * (kFrames + f) + side)], want)
                        << "input slot " << j << " side " << side << " frame " << f << " device channel " << d << "\n"
                        << history;
                }
            }
        }
    }

    std::vector<std::unique_ptr<HostRecord>> pool_;
    int checkedRecords_ = 0;  // served input records compared sample by sample
};

template <typename T>
T pick(std::mt19937& rng, const std::vector<T>& choices) {
    return choices[std::uniform_int_distribution<size_t>(0, choices.size() - 1)(rng)];
}

TEST_F(CountsMatch, KnownDeviceUnderRandomCallSequences) {
    start({fastTrackUltra("loopback")});
    const KemoDevInfo& e = kemoDevInfo[KEMO_DEVICE_FTU];
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        std::ostringstream history;
        for (int step = 0; step < 80; ++step) {
            Rwbl* victim = anyAttached(e.ioInfo, rng);
            if (victim != nullptr && rng() % 5 == 0) {
                history << "close " << victim->direction << "/" << victim->asioStream << "\n";
                ASIO_CloseAudioStream(victim);
            } else {
                const int32_t direction = static_cast<int32_t>(rng() % 2);
                const int32_t chans = static_cast<int32_t>(rng() % 4 == 0 ? rng() % 8 : rng() % 4);
                const int src = pick<int>(rng, {0, 1, 1, 1, 2, 2, 3, 4, 5});
                const int dest = pick<int>(rng, {0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 8});
                HostRecord& rec = newRecord(direction, chans);
                Rwbl* h = nullptr;
                const int result = ASIO_OpenKemoAudioStream(KEMO_DEVICE_FTU, src, dest, rec.get(), &h);
                history << "open dir " << direction << " chans " << chans << " src " << src << " dest " << dest
                        << " -> " << result << "\n";
            }
            checkStream(e.streamOpen, Routing{e.src, e.dest, e.inputSelectors, e.outputSelectors, e.ioInfo},
                        "seed " + std::to_string(seed) + "\n" + history.str());
            if (HasFatalFailure()) return;
        }
        ASSERT_NO_FATAL_FAILURE(emptyAndRestart(e.ioInfo, rng));
    }
    // The sequences must have kept streams open with served records often.
    EXPECT_GT(checkedRecords_, 150) << checkedRecords_;
}

TEST_F(CountsMatch, GenericDeviceUnderRandomCallSequencesAndLists) {
    start({plain("Loop Interface", kDeviceChannels, kDeviceChannels, "loopback")});
    const AsioDevInfo& e = asioDevInfo[0];
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 rng(seed);
        std::ostringstream history;
        for (int step = 0; step < 80; ++step) {
            Rwbl* victim = anyAttached(e.ioInfo, rng);
            if (victim != nullptr && rng() % 5 == 0) {
                history << "close " << victim->direction << "/" << victim->asioStream << "\n";
                ASIO_CloseAudioStream(victim);
            } else {
                // The host's lists change from call to call, the settings less often.
                GenericDeviceSetup setup = genericSetup(1, "Loop Interface");
                std::vector<int32_t> channels = {1, 2, 3, 4, 5, 6, 7, 8};
                std::shuffle(channels.begin(), channels.end(), rng);
                setup.micCount = pick<int32_t>(rng, {2, 4, 4, 6, 8, 3});
                std::copy(channels.begin(), channels.end(), setup.micChannels);
                setup.lineCount = pick<int32_t>(rng, {2, 2, 1});
                setup.lineChannels[0] = channels[1];
                setup.lineChannels[1] = channels[0];
                setup.digitalCount = 2;
                setup.digitalChannels[0] = pick<int32_t>(rng, {7, 1});
                setup.digitalChannels[1] = 8;
                setup.analogOutCount = pick<int32_t>(rng, {2, 4, 4, 6, 8, 5});
                std::shuffle(channels.begin(), channels.end(), rng);
                std::copy(channels.begin(), channels.end(), setup.analogOutChannels);

                const int32_t direction = static_cast<int32_t>(rng() % 2);
                const int32_t chans = static_cast<int32_t>(rng() % 4 == 0 ? rng() % 8 : rng() % 4);
                const int src = pick<int>(rng, {0, 1, 1, 1, 2, 3, 5});
                const int dest = pick<int>(rng, {0, 1, 1, 2, 4, 5, 8});
                HostRecord& rec = newRecord(direction, chans);
                Rwbl* h = nullptr;
                const int result = ASIO_OpenGenericAudioStream(&setup, src, dest, rec.get(), &h);
                history << "open dir " << direction << " chans " << chans << " src " << src << " dest " << dest
                        << " mic " << setup.micCount << " out " << setup.analogOutCount << " -> " << result << "\n";
            }
            checkStream(e.streamOpen, Routing{e.src, e.dest, e.inputSelectors, e.outputSelectors, e.ioInfo},
                        "seed " + std::to_string(seed) + "\n" + history.str());
            if (HasFatalFailure()) return;
        }
        ASSERT_NO_FATAL_FAILURE(emptyAndRestart(e.ioInfo, rng));
    }
    // The sequences must have kept streams open with served records often.
    EXPECT_GT(checkedRecords_, 150) << checkedRecords_;
}

}  // namespace
}  // namespace kemo::test
