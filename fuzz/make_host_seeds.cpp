// Writes the host fuzzer's seeds into the folder given: the roads a host
// takes through the library (both families' typical roads) and the call
// orders that have broken it, as scripts of host_script.h.
#include <cstdio>
#include <fstream>
#include <string>

#include "KemoASIO.h"
#include "host_script.h"

namespace {

using kemo::fuzz::Op;
using kemo::fuzz::Script;

constexpr std::uint8_t kIn0 = 0, kOut1 = 1, kIn2 = 2, kOut3 = 3;  // record numbers (even: input)

Script& initialize(Script& s, const char* preset) {
    return s.op(Op::Initialize).byte(kemo::fuzz::presetIndex(preset)).op(Op::Logging).byte(1);
}
Script& openKemo(Script& s, int devId, int src, int dest, std::uint8_t record) {
    return s.op(Op::OpenKemo).value(devId).value(src).value(dest).byte(record).byte(0);
}
// A generic open of device 1 (its name from the device information) with
// microphone channels mic, mic+1 and analog outputs out, out+1 (1-based).
Script& openGeneric(Script& s, int src, int dest, std::uint8_t record, int mic = 1, int out = 1) {
    s.op(Op::OpenGeneric).value(1).byte(0);
    s.value(2).value(mic).value(mic + 1);  // microphone
    s.value(0).value(0);                   // line, digital
    s.value(2).value(out).value(out + 1);  // analog outputs
    return s.value(src).value(dest).byte(record).byte(0);
}
Script& on(Script& s, Op op, std::uint8_t record) { return s.op(op).byte(record); }
Script& transfer(Script& s, std::uint8_t record, int bytes) {
    return s.op(Op::Transfer)
        .byte(record)
        .byte(static_cast<std::uint8_t>(bytes & 0xFF))
        .byte(static_cast<std::uint8_t>(bytes >> 8));
}
Script& run(Script& s, int buffers) { return s.op(Op::Run).byte(static_cast<std::uint8_t>(buffers)); }

void write(const std::string& dir, const char* name, const Script& s) {
    std::ofstream out(dir + "/" + name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(s.bytes().data()), static_cast<std::streamsize>(s.bytes().size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_host_seeds FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];

    {  // Fast Track Ultra: microphone 1-2 in, analog 1-2 out.
        Script s;
        initialize(s, "ftu").op(Op::FindKemo).value(KEMO_DEVICE_FTU);
        openKemo(s, KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, kIn0);
        openKemo(s, KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, kOut1);
        transfer(s, kOut1, 2048);
        on(s, Op::Start, kIn0);
        run(s, 4);
        transfer(s, kIn0, 4096);
        on(s, Op::Active, kIn0);
        on(s, Op::Flush, kIn0);
        run(s, 1);
        on(s, Op::Abort, kIn0);
        on(s, Op::Close, kIn0);
        on(s, Op::Close, kOut1);
        on(s, Op::Free, kIn0);
        on(s, Op::Free, kOut1);
        s.op(Op::Terminate);
        write(dir, "known-road", s);
    }
    {  // A generic device: device info, then the host's channels.
        Script s;
        initialize(s, "generic-loopback").op(Op::GenericInfo).byte(1);
        openGeneric(s, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, kIn0);
        openGeneric(s, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, kOut1);
        transfer(s, kOut1, 4096);
        on(s, Op::Start, kOut1);
        run(s, 3);
        transfer(s, kIn0, 4096);
        on(s, Op::Abort, kIn0);
        on(s, Op::Close, kOut1);
        on(s, Op::Close, kIn0);
        on(s, Op::Free, kIn0);
        s.op(Op::Terminate);
        write(dir, "generic-road", s);
    }
    {  // A refused open after the reopen rule closed the stream; the first record closed and freed.
        Script s;
        initialize(s, "generic-loopback").op(Op::GenericInfo).byte(1);
        openGeneric(s, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, kIn0);
        on(s, Op::Start, kIn0);
        openGeneric(s, KEMO_SRC_LINE, KEMO_DEST_ANALOG12, kIn2);
        on(s, Op::Close, kIn0);
        on(s, Op::Free, kIn0);
        openGeneric(s, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, kOut1);
        on(s, Op::Start, kOut1);
        run(s, 2);
        write(dir, "refused-reopen", s);
    }
    {  // A known device's record, then an open of the other family.
        Script s;
        initialize(s, "studio").op(Op::GenericInfo).byte(1);
        openKemo(s, KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, kIn0);
        on(s, Op::Start, kIn0);
        // Device 1 with no line channels named: refused.
        s.op(Op::OpenGeneric).value(1).byte(0).value(0).value(0).value(0).value(0);
        s.value(KEMO_SRC_LINE).value(KEMO_DEST_NONE).byte(kIn2).byte(0);
        on(s, Op::Close, kIn0);
        on(s, Op::Free, kIn0);
        run(s, 2);
        write(dir, "other-family", s);
    }
    {  // One record in two slots.
        Script s;
        initialize(s, "generic-loopback").op(Op::GenericInfo).byte(1);
        openGeneric(s, KEMO_SRC_MIC, KEMO_DEST_NONE, kIn0);
        s.op(Op::Fields).byte(kIn0).value(KEMO_DIRECTION_INPUT).value(KEMO_CHANS_ANALOG34);
        openGeneric(s, KEMO_SRC_MIC, KEMO_DEST_NONE, kIn0, 3);
        on(s, Op::Start, kIn0);
        on(s, Op::Close, kIn0);
        on(s, Op::Free, kIn0);
        run(s, 2);
        write(dir, "two-slots", s);
    }
    {  // A head that RingBuffer_Initialize never makes: no storage.
        Script h;
        initialize(h, "ftu");
        h.op(Op::Head).byte(kIn0).byte(kemo::fuzz::kRawHead);
        for (std::uint32_t v : {4096u, 0u, 0u, 8191u, 4095u})
            for (int i = 0; i < 4; ++i) h.byte(static_cast<std::uint8_t>(v >> (8 * i)));
        h.byte(0);
        openKemo(h, KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_NONE, kIn0);
        on(h, Op::Start, kIn0);
        run(h, 2);
        write(dir, "null-storage", h);
    }
    {  // An overrun, then reads that are not whole frames.
        Script s;
        initialize(s, "ftu");
        openKemo(s, KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_NONE, kIn0);
        on(s, Op::Start, kIn0);
        run(s, 4);
        transfer(s, kIn0, 3);
        run(s, 1);
        transfer(s, kIn0, 4093);
        run(s, 1);
        write(dir, "torn-frames", s);
    }
    {  // A start whose device count fails, then a good one.
        Script s;
        initialize(s, "device-count-fault").op(Op::Terminate);
        initialize(s, "ftu").op(Op::FindKemo).value(KEMO_DEVICE_FTU);
        openKemo(s, KEMO_DEVICE_FTU, KEMO_SRC_MIC, KEMO_DEST_ANALOG12, kOut3);
        s.op(Op::Terminate);
        write(dir, "failed-start", s);
    }
    return 0;
}
