// A hostile host, driven by the fuzz input (the byte code of host_script.h):
// the exported functions in any order with any arguments, on the virtual
// drivers with the manual clock, so that every callback pass runs on this
// thread where the input says and a crash replays from its input alone.
//
// What it checks besides the sanitizers:
//  - once ASIO_CloseAudioStream has returned, whatever it returned, the
//    library never touches that record or its storage again: both are
//    poisoned for AddressSanitizer until the host hands the record to the
//    library again (for the length of a call that takes it; for good with
//    an open call), and the host may free the record then;
//  - the callback puts only whole input frames (8 bytes) into a record;
//  - a log line fits the library's 256-byte line buffer;
//  - the library can always be started again once the host has terminated.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <sanitizer/asan_interface.h>

#include "KemoASIO.h"
#include "KemoASIO_RingBuffer.h"
#include "backend/backend.h"
#include "backend/virtual/virtual_clock.h"
#include "host_script.h"

namespace {

using kemo::fuzz::kRecords;
using kemo::fuzz::Op;

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "host_fuzzer: %s\n", what);
    std::abort();
}

// The descriptions beyond the shipped presets, written once per process.
constexpr const char* kFtuDevice =
    R"({"name": "M-Audio USB 2.0 ASIO",
        "inputs": ["Mic/Inst 1", "Mic/Inst 2", "Mic/Inst 3", "Mic/Inst 4", "Line 5", "Line 6", "S/PDIF In L", "S/PDIF In R"],
        "outputs": ["Output 1", "Output 2", "Output 3", "Output 4", "Output 5", "Output 6", "S/PDIF Out L", "S/PDIF Out R"]})";
constexpr const char* kLoopbackDevice =
    R"({"name": "Generic Loopback 8x8", "signal": "loopback",
        "inputs": ["In 1", "In 2", "In 3", "In 4", "In 5", "In 6", "In 7", "In 8"],
        "outputs": ["Out 1", "Out 2", "Out 3", "Out 4", "Out 5", "Out 6", "Out 7", "Out 8"]})";

std::string withFaults(const std::string& devices, const std::string& faults) {
    return R"({"devices": [)" + devices + R"(], "faults": {)" + faults + "}}";
}

class Descriptions {
  public:
    Descriptions() {
        char pattern[] = "/tmp/kemo-host-fuzzer-XXXXXX";
        if (mkdtemp(pattern) == nullptr) broken("cannot make a temporary folder");
        dir_ = pattern;
        const std::string both = std::string(kFtuDevice) + ", " + kLoopbackDevice;
        write("open-fault", withFaults(both, R"("openStream": -9985)"));
        write("device-count-fault", withFaults(kFtuDevice, R"("deviceCount": -9999)"));
        write("close-fault", withFaults(both, R"("closeStream": -9999, "abortStream": -9999)"));
        write("start-fault", withFaults(both, R"("startStream": -9986)"));
        write("no-devices", R"({"devices": []})");
        write("initialize-fault", withFaults(kFtuDevice, R"("initialize": -10000)"));
        write("terminate-fault", withFaults(both, R"("terminate": -9999)"));
        write("not-json", "{\"devices\": [");
    }
    ~Descriptions() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string path(std::uint8_t choice) const {
        const auto& names = kemo::fuzz::presetNames();
        const std::string& name = names[choice % names.size()];
        const std::filesystem::path own = std::filesystem::path(dir_) / (name + ".json");
        if (name == "missing") return (std::filesystem::path(dir_) / "missing.json").string();
        if (std::filesystem::exists(own)) return own.string();
        return std::string(KEMO_PRESET_DIR) + "/" + name + ".json";
    }

  private:
    void write(const std::string& name, const std::string& text) {
        std::ofstream(std::filesystem::path(dir_) / (name + ".json")) << text;
    }
    std::string dir_;
};

// Reads the script from the front; zeros once it runs out.
class Reader {
  public:
    Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool done() const { return at_ >= size_; }
    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
    std::uint32_t raw() {
        std::uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(byte()) << (8 * i);
        return v;
    }
    std::int32_t value() {
        const std::uint8_t b = byte();
        if (b < kemo::fuzz::kRawValue) return static_cast<std::int32_t>(b) - 1;
        return static_cast<std::int32_t>(raw());
    }

  private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// One host record with its storage. While `closed`, the library has no
// business with it: record and storage are poisoned.
struct Record {
    Rwbl* rwbl = nullptr;
    unsigned char* storage = nullptr;
    std::size_t storageSize = 0;
    bool headValid = false;
    bool closed = true;  // never handed to an open call, or closed since

    void poison(bool on) {
        if (on) {
            ASAN_POISON_MEMORY_REGION(rwbl, sizeof *rwbl);
            ASAN_POISON_MEMORY_REGION(storage, storageSize);
        } else {
            ASAN_UNPOISON_MEMORY_REGION(rwbl, sizeof *rwbl);
            ASAN_UNPOISON_MEMORY_REGION(storage, storageSize);
        }
    }
    void make(std::size_t slot) {
        rwbl = new Rwbl{};
        storageSize = 4096;
        storage = new unsigned char[storageSize]{};
        RingBuffer_Initialize(&rwbl->ring, 4096, storage);
        headValid = true;
        rwbl->direction = slot % 2 == 0 ? KEMO_DIRECTION_INPUT : KEMO_DIRECTION_OUTPUT;
        rwbl->chans = static_cast<std::int32_t>(slot / 2);
        closed = true;
        poison(true);
    }
    void destroy() {
        poison(false);
        delete rwbl;
        delete[] storage;
        rwbl = nullptr;
        storage = nullptr;
    }
};

// While a call takes a record, the record is the library's to read.
class Lend {
  public:
    explicit Lend(Record* r) : r_(r) {
        if (r_ != nullptr && r_->closed) r_->poison(false);
    }
    ~Lend() {
        if (r_ != nullptr && r_->closed) r_->poison(true);
    }
    Lend(const Lend&) = delete;
    Lend& operator=(const Lend&) = delete;

  private:
    Record* r_;
};

// The host's device information record (133 kB: not on the stack).
GenericDeviceInfo hostInfo;

void KEMOASIO_CALL checkLine(const char* line) {
    if (line == nullptr) broken("a null log line");
    if (std::strlen(line) > 255) broken("a log line longer than the 256-byte line buffer");
    // For reading a reproducer: KEMO_FUZZ_LOG=1 host_fuzzer crash-...
    static const bool show = std::getenv("KEMO_FUZZ_LOG") != nullptr;
    if (show) std::fputs(line, stderr);
}

void stopEverything() {
    ASIO_SetLogging(0, nullptr);
    ASIO_Terminate();
    for (int guard = 0; guard < 64 && kemo::backend::terminate() != paNotInitialized; ++guard) {
    }
}

// Terminates, then starts and stops the library once on a good description:
// a full start resets both device tables, so nothing from one input (a
// record address in a routing slot) reaches the next.
void resetLibrary(const Descriptions& descriptions) {
    stopEverything();
    setenv("KEMOASIO_VIRTUAL_DRIVERS", descriptions.path(kemo::fuzz::presetIndex("studio")).c_str(), 1);
    if (ASIO_Initialize() != 0) broken("the library does not start again after ASIO_Terminate");
    stopEverything();
}

class Host {
  public:
    Host(Reader& in, const Descriptions& descriptions) : in_(in), descriptions_(descriptions) {
        for (std::size_t i = 0; i < kRecords; ++i) records_[i].make(i);
    }
    ~Host() {
        resetLibrary(descriptions_);
        for (auto& r : records_) r.destroy();
    }
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    void run() {
        constexpr int kMaxOps = 400;
        for (int n = 0; n < kMaxOps && !in_.done(); ++n) step(static_cast<Op>(in_.byte() % kemo::fuzz::kOpCount));
    }

  private:
    Record* record() {
        const std::size_t k = in_.byte() % (kRecords + 1);
        return k < kRecords ? &records_[k] : nullptr;
    }
    static Rwbl* of(Record* r) { return r != nullptr ? r->rwbl : nullptr; }

    void step(Op op) {
        switch (op) {
        case Op::Initialize:
            setenv("KEMOASIO_VIRTUAL_DRIVERS", descriptions_.path(in_.byte()).c_str(), 1);
            ASIO_Initialize();
            break;
        case Op::Terminate: ASIO_Terminate(); break;
        case Op::GenericInfo:
            if (in_.byte() % 8 == 0) {
                ASIO_GetGenericDeviceInfo(nullptr);
            } else {
                haveInfo_ = ASIO_GetGenericDeviceInfo(&hostInfo) == 0;
            }
            break;
        case Op::FindKemo: ASIO_FindKemoDevice(in_.value()); break;
        case Op::OpenKemo: {
            const std::int32_t devId = in_.value(), src = in_.value(), dest = in_.value();
            open(record(),
                 [&](Rwbl* rwbl, Rwbl** out) { return ASIO_OpenKemoAudioStream(devId, src, dest, rwbl, out); });
            break;
        }
        case Op::OpenGeneric: {
            GenericDeviceSetup setup = genericSetup();
            const std::int32_t src = in_.value(), dest = in_.value();
            open(record(),
                 [&](Rwbl* rwbl, Rwbl** out) { return ASIO_OpenGenericAudioStream(&setup, src, dest, rwbl, out); });
            break;
        }
        case Op::Start: call(record(), ASIO_StartStream); break;
        case Op::Active: call(record(), ASIO_StreamActive); break;
        case Op::Abort: call(record(), ASIO_AbortStream); break;
        case Op::Flush: call(record(), ASIO_FlushStream); break;
        case Op::Close: {
            Record* r = record();
            call(r, ASIO_CloseAudioStream);
            if (r != nullptr && !r->closed) {
                r->closed = true;
                r->poison(true);
            }
            break;
        }
        case Op::Free: {
            Record* r = record();
            if (r != nullptr && r->closed) {
                const auto slot = static_cast<std::size_t>(r - records_);
                r->destroy();
                r->make(slot);
            }
            break;
        }
        case Op::Head: head(record()); break;
        case Op::Fields: {
            // Any time: a host may rewrite its own fields, also of an attached record.
            Record* r = record();
            const std::int32_t direction = in_.value(), chans = in_.value();
            if (r == nullptr) break;
            Lend lend(r);
            r->rwbl->direction = direction;
            r->rwbl->chans = chans;
            break;
        }
        case Op::Transfer: transfer(record()); break;
        case Op::Run: runBuffers(in_.byte() % 5); break;
        case Op::Logging: ASIO_SetLogging(in_.byte() % 2, checkLine); break;
        case Op::Count: break;
        }
    }

    template <typename OpenCall>
    void open(Record* r, OpenCall openCall) {
        const bool nullOut = (in_.byte() & kemo::fuzz::kNullStreamOut) != 0;
        if (r != nullptr && r->closed) {
            // Handed to the library again: it may keep it until a close returns.
            r->closed = false;
            r->poison(false);
        }
        Rwbl* handle = nullptr;
        openCall(of(r), nullOut ? nullptr : &handle);
    }

    void call(Record* r, int(KEMOASIO_CALL* operation)(Rwbl*)) {
        Lend lend(r);
        operation(of(r));
    }

    GenericDeviceSetup genericSetup() {
        GenericDeviceSetup s{};
        s.deviceNumber = in_.value();
        const std::uint8_t nameByte = in_.byte();
        if (nameByte < kemo::fuzz::kRawName) {
            if (haveInfo_ && s.deviceNumber >= 1 && s.deviceNumber <= 32)
                std::memcpy(s.name, hostInfo.devices[s.deviceNumber - 1].name, sizeof hostInfo.devices[0].name);
        } else {
            const std::size_t length = in_.byte() % sizeof s.name;
            for (std::size_t i = 0; i < length && i + 1 < sizeof s.name; ++i) s.name[i] = static_cast<char>(in_.byte());
        }
        s.name[sizeof s.name - 1] = '\0';
        list(s.micCount, s.micChannels, 8);
        list(s.lineCount, s.lineChannels, 2);
        list(s.digitalCount, s.digitalChannels, 2);
        list(s.analogOutCount, s.analogOutChannels, 8);
        return s;
    }
    void list(std::int32_t& count, std::int32_t* channels, std::int32_t size) {
        count = in_.value();
        for (std::int32_t i = 0; i < size && i < count; ++i) channels[i] = in_.value();
    }

    // A new head, only for a record the library has no business with.
    void head(Record* r) {
        const std::uint8_t how = in_.byte();
        std::uint32_t fields[5] = {};
        std::uint8_t pointer = 0;
        if (how >= kemo::fuzz::kRawHead) {
            for (auto& f : fields) f = in_.raw();
            pointer = in_.byte() % 3;
        }
        if (r == nullptr || !r->closed) return;
        r->poison(false);
        if (how < kemo::fuzz::kRawHead) {
            const std::int32_t size = 1 << (how % 17);
            delete[] r->storage;
            r->storageSize = static_cast<std::size_t>(size);
            r->storage = new unsigned char[r->storageSize]{};
            RingBuffer_Initialize(&r->rwbl->ring, size, r->storage);
            r->headValid = true;
        } else {
            RingBuffer& ring = r->rwbl->ring;
            ring.bufferSize = static_cast<std::int32_t>(fields[0]);
            ring.writeIndex = static_cast<std::int32_t>(fields[1]);
            ring.readIndex = static_cast<std::int32_t>(fields[2]);
            ring.bigMask = static_cast<std::int32_t>(fields[3]);
            ring.smallMask = static_cast<std::int32_t>(fields[4]);
            // A head may lie in every field but the one the library cannot
            // check: it never points at more bytes than the host has. A size
            // the storage does not hold gets no buffer (the library must
            // refuse that head whatever it makes of the other fields).
            const std::size_t offset = pointer == 0 ? 0 : pointer - 1u;
            const bool fits = static_cast<std::uint64_t>(fields[0]) + offset <= r->storageSize;
            ring.buffer = pointer == 0 || !fits ? nullptr : r->storage + offset;
            r->headValid = false;
        }
        r->poison(true);
    }

    // The host's end of a record's ring buffer, kept by the rules: not while
    // a flush it asked for is pending, and only on a head of its own making.
    void transfer(Record* r) {
        const std::uint32_t low = in_.byte();
        const std::uint32_t high = in_.byte();
        const auto count = static_cast<std::int32_t>((low | (high << 8)) % 8193);
        if (r == nullptr || !r->headValid) return;
        Lend lend(r);
        if (r->rwbl->flushRequest != 0) return;
        static unsigned char scratch[8192];
        if (r->rwbl->direction == KEMO_DIRECTION_INPUT) {
            RingBuffer_Read(&r->rwbl->ring, scratch, count);
        } else {
            for (std::int32_t i = 0; i < count; ++i) scratch[i] = static_cast<unsigned char>(sent_++);
            RingBuffer_Write(&r->rwbl->ring, scratch, count);
        }
    }

    void runBuffers(int buffers) {
        // What the callback put into each input record must be whole frames.
        std::int32_t before[kRecords] = {};
        bool watched[kRecords] = {};
        for (std::size_t i = 0; i < kRecords; ++i) {
            Record& r = records_[i];
            if (r.closed || !r.headValid || r.rwbl->direction != KEMO_DIRECTION_INPUT || r.rwbl->flushRequest != 0)
                continue;
            watched[i] = true;
            before[i] = r.rwbl->ring.writeIndex;
        }
        kemo::backend::virtual_clock::runBuffers(buffers);
        for (std::size_t i = 0; i < kRecords; ++i) {
            if (!watched[i] || records_[i].closed) continue;
            const RingBuffer& ring = records_[i].rwbl->ring;
            const std::int32_t moved = (ring.writeIndex - before[i]) & ring.bigMask;
            if (moved % 8 != 0) broken("the callback put a partial input frame into a record");
        }
    }

    Reader& in_;
    const Descriptions& descriptions_;
    Record records_[kRecords];
    bool haveInfo_ = false;
    unsigned char sent_ = 0;
};

const Descriptions* descriptions = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static const Descriptions all;
    descriptions = &all;
    kemo::backend::virtual_clock::useManualClock(true);
    resetLibrary(all);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader in(data, size);
    {
        Host host(in, *descriptions);
        host.run();
    }
    return 0;
}
