/*
 * Runs an ASIO driver for a fixed time without any library between. The registry gives the class
 * id for a description, COM makes the driver, and the host then initialises it, sets the rate,
 * creates the buffers, starts, sleeps and stops. Meanwhile the driver calls back into free
 * functions, which find their work and buffers in one global state, so only one host can run at a
 * time.
 */
#include "raw_asio_host.h"

#include <windows.h>
#include <cstdio>
#include <cstring>
#include <objbase.h>
#include <string>
#include <unknwn.h>
#include <vector>

#include <asiosys.h>
#include <asio.h>
#include <iasiodrv.h>

namespace kemo::asio_bench {
namespace {

constexpr long kChannels = 8;
constexpr long kFrames = 256;

// ASIO callbacks carry no context: the one running host's state.
struct HostState {
    SwitchWork work = SwitchWork::Nothing;
    ASIOBufferInfo buffers[2 * kChannels]{};
    long sampleBytes = 4;
    std::vector<unsigned char> capture;   // where the input buffers are copied to
    std::vector<unsigned char> playback;  // what the output buffers are copied from
};
// Filled before start() and left alone while the driver runs, so the switch reads it without a
// lock.
HostState gHost;

void onSwitch(long index) {
    if (gHost.work != SwitchWork::PlainCopy) return;
    // Bytes in one channel's buffer: 256 frames of 4-byte samples make 1024, so channel 3 starts
    // at offset 3072 in capture and playback.
    const auto bytes = static_cast<std::size_t>(kFrames * gHost.sampleBytes);
    for (long c = 0; c < kChannels; ++c) {
        std::memcpy(gHost.capture.data() + static_cast<std::size_t>(c) * bytes, gHost.buffers[c].buffers[index], bytes);
    }
    // Outputs follow the inputs in the buffer array: output 0 is entry 8. The index picks the half
    // of the double buffer that the driver hands over in this switch.
    for (long c = 0; c < kChannels; ++c) {
        std::memcpy(gHost.buffers[kChannels + c].buffers[index],
                    gHost.playback.data() + static_cast<std::size_t>(c) * bytes, bytes);
    }
}

void bufferSwitch(long index, ASIOBool) { onSwitch(index); }

ASIOTime* bufferSwitchTimeInfo(ASIOTime* time, long index, ASIOBool) {
    onSwitch(index);
    return time;
}

void sampleRateDidChange(ASIOSampleRate) {}

long asioMessage(long selector, long value, void*, double*) {
    switch (selector) {
    // Claiming time info lets a driver call bufferSwitchTimeInfo instead of bufferSwitch; both
    // lead to onSwitch, so the measured work is the same either way.
    case kAsioSelectorSupported: return value == kAsioSupportsTimeInfo || value == kAsioEngineVersion ? 1 : 0;
    case kAsioSupportsTimeInfo: return 1;
    case kAsioEngineVersion: return 2;
    default: return 0;
    }
}

// The CLSID of the driver whose ASIO key has the given description.
bool findDriver(const char* driverName, CLSID& clsid) {
    HKEY asio = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\ASIO", 0, KEY_READ, &asio) != ERROR_SUCCESS) return false;
    bool found = false;
    char keyName[256];
    for (DWORD i = 0; !found; ++i) {
        DWORD length = sizeof keyName;
        if (RegEnumKeyExA(asio, i, keyName, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        char description[256] = {};
        char clsidText[64] = {};
        // One byte less than each zero-filled array, so the text stays terminated.
        DWORD dLength = sizeof description - 1;
        DWORD cLength = sizeof clsidText - 1;
        if (RegGetValueA(asio, keyName, "Description", RRF_RT_REG_SZ, nullptr, description, &dLength) !=
                ERROR_SUCCESS ||
            RegGetValueA(asio, keyName, "CLSID", RRF_RT_REG_SZ, nullptr, clsidText, &cLength) != ERROR_SUCCESS)
            continue;
        // The match is exact and case-sensitive. A key without both values is skipped, and one
        // whose class id does not parse leaves found false, so the search goes on.
        if (std::strcmp(description, driverName) != 0) continue;
        wchar_t wide[64];
        MultiByteToWideChar(CP_ACP, 0, clsidText, -1, wide, 64);
        found = CLSIDFromString(wide, &clsid) == NOERROR;
    }
    RegCloseKey(asio);
    return found;
}

}  // namespace

bool runRawHost(const char* driverName, SwitchWork work, unsigned milliseconds) {
    CLSID clsid;
    if (!findDriver(driverName, clsid)) {
        std::fprintf(stderr, "raw ASIO host: no registered driver \"%s\"\n", driverName);
        return false;
    }
    CoInitialize(nullptr);
    IASIO* driver = nullptr;
    // ASIO has no interface id of its own: by convention the driver's class id is passed as the
    // interface id too.
    if (CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, clsid, reinterpret_cast<void**>(&driver)) != S_OK ||
        driver == nullptr) {
        std::fprintf(stderr, "raw ASIO host: the driver's class cannot be made\n");
        CoUninitialize();
        return false;
    }
    // From here on ok short-circuits: after the first failure no later setup call or start is
    // made, but control still reaches the release at the end.
    bool ok = driver->init(GetDesktopWindow()) == ASIOTrue && driver->setSampleRate(48000.0) == ASE_OK;
    ASIOChannelInfo info{};
    info.channel = 0;
    info.isInput = ASIOTrue;
    ok = ok && driver->getChannelInfo(&info) == ASE_OK;
    gHost.work = work;
    // The type of input 0 sets the sample size used for all sixteen buffers.
    gHost.sampleBytes = info.type == ASIOSTInt16LSB ? 2 : 4;
    for (long c = 0; c < 2 * kChannels; ++c) {
        gHost.buffers[c] = ASIOBufferInfo{};
        gHost.buffers[c].isInput = c < kChannels ? ASIOTrue : ASIOFalse;
        gHost.buffers[c].channelNum = c % kChannels;
    }
    const auto bytes = static_cast<std::size_t>(kChannels * kFrames * gHost.sampleBytes);
    gHost.capture.assign(bytes, 0);
    gHost.playback.assign(bytes, 1);
    // Static, so the table outlives this call for a driver that keeps the pointer.
    static ASIOCallbacks callbacks{bufferSwitch, sampleRateDidChange, asioMessage, bufferSwitchTimeInfo};
    ok = ok && driver->createBuffers(gHost.buffers, 2 * kChannels, kFrames, &callbacks) == ASE_OK;
    if (ok && driver->start() == ASE_OK) {
        Sleep(milliseconds);
        driver->stop();  // the driver writes its timing record as it stops
    } else {
        std::fprintf(stderr, "raw ASIO host: the driver would not open or start its buffers\n");
        ok = false;
    }
    driver->disposeBuffers();
    driver->Release();
    CoUninitialize();
    return ok;
}

}  // namespace kemo::asio_bench
