/*
 * Drives a looped-back audio stream on one ASIO device and judges the samples that return, while a
 * script outside Wine controls the JACK server through files in a shared folder. A test's set-up
 * asks for the server, initialises the library and finds the device. A Loopback then writes a
 * Pattern into output rings and gathers the input rings, but only while one of its pumping calls
 * runs on the test's own thread. arrival() afterwards looks each gathered frame up in the Pattern.
 * Streams are closed before the library is terminated, and a Pattern has to outlive the pumping
 * that reads it.
 */
#include "wineasio_host.h"

#include <windows.h>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

namespace wineasio_test {

using asio_test::Record;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// An empty result can also be a successful command that printed nothing, so a caller that must
// tell them apart checks the test's failure state. Requests go one at a time: there is a single
// request file and a single reply file.
std::string server(const std::string& request) {
    const char* folder = std::getenv("KEMO_WINEASIO_CONTROL");
    if (!folder) {
        ADD_FAILURE() << "KEMO_WINEASIO_CONTROL unset: run the group through run.sh";
        return "";
    }
    const std::string dir = folder;
    const std::string pending = dir + "\\request.tmp", requestFile = dir + "\\request", replyFile = dir + "\\reply";
    {
        // The inner scope closes the file, which flushes it, before the rename. The request thus
        // appears under its final name complete, never half written.
        std::ofstream out(pending, std::ios::trunc);
        out << request << "\n";
    }
    if (!MoveFileExA(pending.c_str(), requestFile.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ADD_FAILURE() << "cannot hand '" << request << "' to run.sh";
        return "";
    }
    const auto start = Clock::now();
    while (GetFileAttributesA(replyFile.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (msSince(start) > 60000) {
            ADD_FAILURE() << "run.sh did not answer '" << request << "' within 60 s";
            return "";
        }
        Sleep(2);
    }
    // The first line is the status and the rest is the command's output: a reply of "ok" and then
    // "kemo_wa:in_5" returns just the port line.
    std::ifstream in(replyFile);
    std::string status;
    std::getline(in, status);
    std::stringstream rest;
    rest << in.rdbuf();
    // Windows does not delete a file that this stream still holds open. The reply has to go,
    // because its mere existence is what ends the wait for the next request.
    in.close();
    DeleteFileA(replyFile.c_str());
    if (status != "ok") {
        ADD_FAILURE() << "run.sh failed '" << request << "': " << rest.str();
        return "";
    }
    return rest.str();
}

int wineasioDevice() {
    auto info = std::make_unique<GenericDeviceInfo>();
    if (ASIO_GetGenericDeviceInfo(info.get()) != 0) return -1;
    // The listing is read no further than 32 entries, whatever count the library reports. The
    // index returned is 0-based; Loopback::open adds 1 for the setup.
    for (int d = 0; d < std::min(info->deviceCount, 32); ++d) {
        if (std::strcmp(info->devices[d].name, kDeviceName) == 0) return d;
    }
    return -1;
}

namespace {
std::uint32_t key(std::int16_t l, std::int16_t r) {
    // Going through uint16_t keeps the sign bits of a negative right sample out of the left half:
    // (1, -1) becomes 0x0001ffff.
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(l)) << 16 | static_cast<std::uint16_t>(r);
}
}  // namespace

// The lead-in is 2 * 12000 zero samples, left and right interleaved. Only the noise enters the
// index, under its place in the whole pattern, so the first noise frame is number 12000.
Pattern::Pattern(std::size_t frames, std::uint32_t seed) : samples_(2 * kLeadIn, 0) {
    const auto noise = asio_test::noise(frames, seed);
    samples_.insert(samples_.end(), noise.begin(), noise.end());
    index_.reserve(frames);
    for (std::size_t f = kLeadIn; f < kLeadIn + frames; ++f) {
        // A frame that repeats an earlier one gets a value of its own, so
        // that every frame names its place; 0 stays out (silence).
        while (index_.count(key(samples_[2 * f], samples_[2 * f + 1])) != 0) {
            // Only the left sample moves, one step at a time until the pair is unused. 32767 goes
            // on to 1 instead of overflowing 16 bits.
            samples_[2 * f] = static_cast<std::int16_t>(samples_[2 * f] == 32767 ? 1 : samples_[2 * f] + 1);
        }
        index_.emplace(key(samples_[2 * f], samples_[2 * f + 1]), static_cast<long>(f));
    }
}

namespace {
// The 16-bit sample nearest to an input sample, and how far from it that is.
std::int16_t nearest(std::int32_t v, std::int32_t& distance) {
    // Adding half a step before the shift rounds to the nearest: 196603 gives 3, at distance 5
    // from 196608. The sum needs 64 bits, as an input near the top of the 32-bit range would
    // overflow.
    const std::int64_t s = (static_cast<std::int64_t>(v) + 32768) >> 16;
    distance = static_cast<std::int32_t>(std::abs(static_cast<std::int64_t>(v) - s * 65536));
    // The largest 32-bit input rounds to 32768, which 16 bits cannot hold, and is clamped to
    // 32767. Its distance was taken before the clamp and is 1.
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(s, -32768, 32767));
}
}  // namespace

// Both samples must lie within kSlack of a 16-bit step before the pair is looked up, so a frame
// with one distorted channel is not found.
long Pattern::find(std::int32_t l, std::int32_t r) const {
    std::int32_t dl = 0, dr = 0;
    const std::int16_t sl = nearest(l, dl), sr = nearest(r, dr);
    if (dl > kSlack || dr > kSlack) return -1;
    const auto it = index_.find(key(sl, sr));
    return it == index_.end() ? -1 : it->second;
}

// Walks the interleaved input once, sorting frames into silent, wrong and recognised. With no
// recognised frame, firstSound stays at the frame count and offset at 0.
Arrival arrival(const Pattern& pattern, const std::vector<std::int32_t>& input) {
    Arrival a;
    a.frames = input.size() / 2;
    a.firstSound = a.frames;
    long previous = -1;
    std::size_t silentRun = 0;
    for (std::size_t f = 0; f < a.frames; ++f) {
        const std::int32_t l = input[2 * f], r = input[2 * f + 1];
        if (l == 0 && r == 0) {
            // Silence is held back until another sounding frame follows, so neither the lead-in
            // nor the tail counts. Sound, two silent frames, sound, silence gives silentInside 2.
            if (a.sounding > 0) ++silentRun;
            continue;
        }
        a.silentInside += silentRun;
        silentRun = 0;
        ++a.sounding;
        const long at = pattern.find(l, r);
        if (at < 0) {
            if (a.wrong++ == 0) a.firstWrong = f;
            a.lastWrong = f;
            // With no known predecessor, the next recognised frame is not counted as a jump too.
            previous = -1;
            continue;
        }
        for (const std::int32_t v : {l, r}) {
            std::int32_t distance = 0;
            nearest(v, distance);
            a.largestSlack = std::max(a.largestSlack, distance);
        }
        if (a.firstSound == a.frames) {
            a.firstSound = f;
            // Pattern frame 12000 arriving as input frame 12256 gives an offset of 256, one
            // period.
            a.offset = static_cast<long>(f) - at;
        } else if (previous >= 0 && at != previous + 1) {
            // Silence leaves `previous` alone: frame 100, a gap, then 101 is no jump, while 100, a
            // gap, then 103 is one.
            ++a.jumps;
        }
        previous = at;
    }
    return a;
}

std::string describe(const Arrival& a) {
    std::ostringstream s;
    s << a.frames << " frames: first sound at " << a.firstSound << " (offset " << a.offset << "), " << a.sounding
      << " sounding, " << a.wrong << " wrong, " << a.jumps << " jumps, " << a.silentInside
      << " silent inside, samples within " << a.largestSlack << " of s * 65536";
    return s.str();
}

// Keeps pointers to the patterns, not copies, and needs one for each output pair.
Loopback::Loopback(int devId, std::vector<std::array<int, 2>> ins, std::vector<std::array<int, 2>> outs,
                   const std::vector<const Pattern*>& patterns)
    : devId_(devId), ins_(std::move(ins)), outs_(std::move(outs)), patterns_(patterns) {
    for (std::size_t k = 0; k < ins_.size(); ++k)
        inRecords_.push_back(std::make_unique<Record>(KEMO_DIRECTION_INPUT, static_cast<int>(k), 1 << 20));
    for (std::size_t k = 0; k < outs_.size(); ++k)
        outRecords_.push_back(std::make_unique<Record>(KEMO_DIRECTION_OUTPUT, static_cast<int>(k), 1 << 17));
    played_.assign(outs_.size(), 0);
    received_.resize(ins_.size());
}

// The records handed to the library are members, so the handles are closed before those are
// destroyed.
Loopback::~Loopback() {
    if (open_) close();
}

int Loopback::open() {
    GenericDeviceSetup setup{};
    setup.deviceNumber = devId_ + 1;
    // The setup starts zeroed and the last byte is never written, so the name stays terminated.
    std::strncpy(setup.name, kDeviceName, sizeof setup.name - 1);
    setup.micCount = static_cast<std::int32_t>(2 * ins_.size());
    for (std::size_t k = 0; k < ins_.size(); ++k) {
        // Pairs are laid out flat: {5,6} and {11,12} become channels 5, 6, 11, 12 with a count of
        // 4.
        setup.micChannels[2 * k] = ins_[k][0];
        setup.micChannels[2 * k + 1] = ins_[k][1];
    }
    setup.analogOutCount = static_cast<std::int32_t>(2 * outs_.size());
    for (std::size_t k = 0; k < outs_.size(); ++k) {
        setup.analogOutChannels[2 * k] = outs_[k][0];
        setup.analogOutChannels[2 * k + 1] = outs_[k][1];
    }
    // The outputs hold their first frames before the stream starts, so the
    // pattern leaves with the first buffer.
    feedAndCollect();
    const int src = ins_.empty() ? KEMO_SRC_NONE : KEMO_SRC_MIC;
    const int dest = outs_.empty() ? KEMO_DEST_NONE : KEMO_DEST_ANALOG12;
    // Set before the first attach, so that when a later record is refused the destructor still
    // closes the handles already gained.
    open_ = true;
    for (auto* records : {&inRecords_, &outRecords_}) {
        for (auto& record : *records) {
            Rwbl* handle = nullptr;
            if (ASIO_OpenGenericAudioStream(&setup, src, dest, &record->rwbl, &handle) != 0) return -1;
            handles_.push_back(handle);
        }
    }
    return 0;
}

// One handle stands for the whole stream, since its records are opened with the same setup. With
// nothing attached these return -1, which for active() differs from both 0 and 1.
int Loopback::start() { return handles_.empty() ? -1 : ASIO_StartStream(handles_.front()); }
int Loopback::active() { return handles_.empty() ? -1 : ASIO_StreamActive(handles_.front()); }
int Loopback::abort() { return handles_.empty() ? -1 : ASIO_AbortStream(handles_.front()); }

// A failure does not end the loop, so every handle gets its close call. A second call finds no
// handles and returns 0; what was received stays readable.
int Loopback::close() {
    int result = 0;
    for (Rwbl* handle : handles_) {
        if (ASIO_CloseAudioStream(handle) != 0 && result == 0) result = -1;
    }
    handles_.clear();
    open_ = false;
    return result;
}

void Loopback::feedAndCollect() {
    for (std::size_t k = 0; k < outRecords_.size(); ++k) {
        RingBuffer& ring = outRecords_[k]->rwbl.ring;
        const auto& samples = patterns_[k]->samples();
        // Frames not yet played. At the end of the pattern this is 0 and nothing more is written;
        // the pattern does not repeat.
        const std::size_t left = patterns_[k]->frames() - played_[k];
        const auto frames =
            std::min(left, static_cast<std::size_t>(RingBuffer_GetWriteAvailable(&ring) / KEMO_OUTPUT_FRAME_BYTES));
        if (frames == 0) continue;
        const auto bytes = static_cast<std::int32_t>(frames * KEMO_OUTPUT_FRAME_BYTES);
        // Advances by what the ring took, not by what was offered, so a short write loses no
        // frame.
        played_[k] += static_cast<std::size_t>(RingBuffer_Write(&ring, samples.data() + 2 * played_[k], bytes)) /
                      KEMO_OUTPUT_FRAME_BYTES;
    }
    for (std::size_t k = 0; k < inRecords_.size(); ++k) {
        RingBuffer& ring = inRecords_[k]->rwbl.ring;
        // Rounded down to whole frames, so left and right never change places in received_.
        const std::int32_t bytes = RingBuffer_GetReadAvailable(&ring) / KEMO_INPUT_FRAME_BYTES * KEMO_INPUT_FRAME_BYTES;
        if (bytes == 0) continue;
        auto& into = received_[k];
        const std::size_t had = into.size();
        // Grown first to give the read a place to write, then cut back to the bytes that came. The
        // pointer is taken after the growth, which may move the storage.
        into.resize(had + static_cast<std::size_t>(bytes) / 4);
        const std::int32_t got = RingBuffer_Read(&ring, into.data() + had, bytes);
        into.resize(had + static_cast<std::size_t>(got) / 4);
    }
}

void Loopback::pump(int ms) {
    const auto start = Clock::now();
    do {
        feedAndCollect();
        Sleep(2);
    } while (msSince(start) < ms);
    // Collects what arrived during the last sleep.
    feedAndCollect();
}

namespace {
// Pumps `run` until `arrived` holds for a sample of input pair 0 that came
// after the call began; the milliseconds that took, or -1 after `ms`.
template <typename Arrived>
double pumpUntil(int ms, const std::vector<std::int32_t>& in, Arrived arrived, const std::function<void()>& pump) {
    const auto start = Clock::now();
    // `in` grows while `pump` runs. Starting at its present size leaves out earlier samples: with
    // 960 already held, the first one judged is at index 960. A limit of 0 or less returns -1
    // without pumping.
    std::size_t seen = in.size();
    while (msSince(start) < ms) {
        pump();
        for (; seen < in.size(); ++seen) {
            if (arrived(in[seen])) return msSince(start);
        }
        Sleep(2);
    }
    return -1;
}
}  // namespace

// Needs an input pair. On a fresh stream the pattern's lead-in alone takes 250 ms at 48000 Hz
// before any sound can return.
double Loopback::waitForSound(int ms) {
    return pumpUntil(
        ms, received_[0], [](std::int32_t v) { return v != 0; }, [this] { feedAndCollect(); });
}

double Loopback::waitForInput(int ms) {
    return pumpUntil(
        ms, received_[0], [](std::int32_t) { return true; }, [this] { feedAndCollect(); });
}

std::vector<std::string> linesWith(const asio_test::Logging& log, const std::string& word) {
    auto lower = [](std::string s) {
        // The unsigned char parameter matters: std::tolower is undefined for negative values other
        // than EOF.
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    std::vector<std::string> found;
    for (const auto& line : log.lines()) {
        if (lower(line).find(lower(word)) != std::string::npos) found.push_back(line);
    }
    return found;
}

void OnWineASIO::SetUp() {
    server("ensure 48000 " + std::to_string(kPeriod));
    // server() reports its failures as non-fatal, so they have to be looked for here.
    if (HasFailure()) return;
    ASSERT_EQ(ASIO_Initialize(), 0);
    // Set before the device is looked up, so that TearDown still terminates the library when none
    // is found.
    initialized = true;
    devId = wineasioDevice();
    ASSERT_GE(devId, 0) << "no device named '" << kDeviceName << "' in the library's listing";
}

void OnWineASIO::TearDown() {
    // Closes the stream's handles while the library is still initialised.
    run.reset();
    if (initialized) ASIO_Terminate();
}

std::unique_ptr<Loopback> OnWineASIO::pairLoopback(const Pattern& pattern) const {
    return std::make_unique<Loopback>(devId, std::vector<std::array<int, 2>>{{5, 6}},
                                      std::vector<std::array<int, 2>>{{3, 4}}, std::vector<const Pattern*>{&pattern});
}

// A failed ASSERT leaves only this function; callers check HasFatalFailure() before they use
// `run`.
void OnWineASIO::startDelivering(const Pattern& pattern) {
    run = pairLoopback(pattern);
    ASSERT_EQ(run->open(), 0);
    ASSERT_EQ(run->start(), 0);
    ASSERT_GE(run->waitForSound(2000), 0) << "nothing came back on inputs 5,6";
}

// Does not close `run`: the test that cycles the library closes its stream before each call. A
// failed start leaves `initialized` false, so TearDown does not terminate.
void OnWineASIO::restartLibrary() {
    if (initialized) ASIO_Terminate();
    initialized = ASIO_Initialize() == 0;
    ASSERT_TRUE(initialized);
    devId = wineasioDevice();
    ASSERT_GE(devId, 0);
}

std::string controlFile(const std::string& name) {
    const char* folder = std::getenv("KEMO_WINEASIO_CONTROL");
    return std::string(folder ? folder : ".") + "\\" + name;
}

namespace {
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

void* startTool(const std::string& args, const std::string& client) {
    const char* tool = std::getenv("KEMO_WINEASIO_TOOL");
    if (!tool) {
        ADD_FAILURE() << "KEMO_WINEASIO_TOOL unset: run the group through run.sh";
        return nullptr;
    }
    // The handles must be inheritable, and CreateProcessA is told to pass them on, or the child
    // could not write to these files. CREATE_ALWAYS empties what an earlier run of the same client
    // left.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(controlFile(client + ".out").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    HANDLE err = CreateFileA(controlFile(client + ".err").c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    std::string command = "\"" + std::string(tool) + "\" " + args;
    // The child's driver instance reads its JACK client name from here.
    SetEnvironmentVariableA("WINEASIO_CLIENT_NAME", client.c_str());
    const BOOL made =
        CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    // The child got its copy of the environment when it was created. Putting the name back keeps
    // this program's own later driver instances under kClient.
    SetEnvironmentVariableA("WINEASIO_CLIENT_NAME", kClient);
    // The child holds its own copies of both handles, so these can go at once.
    CloseHandle(out);
    CloseHandle(err);
    if (!made) {
        ADD_FAILURE() << "cannot start " << command << " (error " << GetLastError() << ")";
        return nullptr;
    }
    CloseHandle(process.hThread);
    // Ownership passes to the caller; waitForTool closes the handle.
    return process.hProcess;
}

// Uses up the handle, so call it once for each process. A null handle gives -1 and leaves `out`
// and `err` as they were.
int waitForTool(void* process, int ms, const std::string& client, std::string* out, std::string* err) {
    if (!process) return -1;
    int status = -1;
    if (WaitForSingleObject(process, static_cast<DWORD>(ms)) == WAIT_OBJECT_0) {
        DWORD code = 0;
        if (GetExitCodeProcess(process, &code)) status = static_cast<int>(code);
    } else {
        ADD_FAILURE() << "kemoasio.exe (" << client << ") still runs after " << ms << " ms";
        // The 99 is not what the caller sees: after a timeout the status stays -1. Termination is
        // asynchronous, so the wait that follows lets the process end before its files are read.
        TerminateProcess(process, 99);
        WaitForSingleObject(process, 5000);
    }
    CloseHandle(process);
    if (out) *out = readFile(controlFile(client + ".out"));
    if (err) *err = readFile(controlFile(client + ".err"));
    return status;
}

int runTool(const std::string& args, const std::string& client, std::string* out, std::string* err) {
    // A tool that could not start comes through as null and gives -1, with the failure already
    // recorded.
    return waitForTool(startTool(args, client), 60000, client, out, err);
}

}  // namespace wineasio_test
