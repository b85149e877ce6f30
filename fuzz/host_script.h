// The byte code of the host fuzzer: what each input byte means, shared by
// the fuzzer (which decodes it) and the seed writer (which encodes the
// roads a host takes). Bytes are read from the front; a script that runs
// out reads zeros.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kemo::fuzz {

// One host action per op byte (taken modulo kOpCount).
enum class Op : std::uint8_t {
    Initialize,   // preset: ASIO_Initialize on that description
    Terminate,    // ASIO_Terminate
    GenericInfo,  // which: ASIO_GetGenericDeviceInfo into the host's record, or null
    FindKemo,     // value: ASIO_FindKemoDevice
    OpenKemo,     // value devId, value src, value dest, record, flags
    OpenGeneric,  // value deviceNumber, name, 4 x (value count, values...), value src, value dest, record, flags
    Start,        // record: ASIO_StartStream
    Active,       // record: ASIO_StreamActive
    Abort,        // record: ASIO_AbortStream
    Flush,        // record: ASIO_FlushStream
    Close,        // record: ASIO_CloseAudioStream
    Free,         // record: the host frees it (only once a close has returned) and makes a new one
    Head,         // record, head: a new ring buffer head (a valid one, or any bytes), only while closed
    Fields,       // record, value direction, value chans: the host rewrites them, at any time
    Transfer,     // record, two bytes of count: the host reads an input record or writes an output record
    Run,          // buffers: that many callback passes on every started stream (manual clock)
    Logging,      // on: the log off (0) or on (a checking callback)
    Count
};
inline constexpr std::uint8_t kOpCount = static_cast<std::uint8_t>(Op::Count);

// Records the host keeps; a record byte names one of them, or null (kRecords).
inline constexpr std::size_t kRecords = 6;

// A value byte below kRawValue stands for (byte - 1): -1 to 238; kRawValue
// is followed by four bytes of any 32-bit value, little-endian.
inline constexpr std::uint8_t kRawValue = 0xF0;

// A head byte below kRawHead picks the size 2^(byte % 17) (up to 64 KiB),
// and the head is what RingBuffer_Initialize makes; kRawHead and above is
// followed by five raw 32-bit fields (bufferSize, writeIndex, readIndex,
// bigMask, smallMask) and a byte for the storage pointer (0 null, 1 the
// storage, 2 one byte into it).
inline constexpr std::uint8_t kRawHead = 0xF0;

// A name byte below 0x80 copies the name of the device the deviceNumber
// names from the last ASIO_GetGenericDeviceInfo; 0x80 and above is followed
// by up to 67 raw bytes (one byte of length first).
inline constexpr std::uint8_t kRawName = 0x80;

// Flags of the open calls: bit 0, a null streamOut.
inline constexpr std::uint8_t kNullStreamOut = 0x01;

// The descriptions an Initialize byte chooses from (modulo their number):
// the shipped presets, then descriptions with faults, a file that is not
// there and a file that is not JSON.
inline const std::vector<std::string>& presetNames() {
    static const std::vector<std::string> names = {
        "ftu",         "generic-loopback", "studio",     "traveler",         "travelermk3",
        "4pre",        "usbpre",           "usbpre2",    "open-fault",       "device-count-fault",
        "close-fault", "start-fault",      "no-devices", "initialize-fault", "terminate-fault",
        "missing",     "not-json"};
    return names;
}
inline std::uint8_t presetIndex(const std::string& name) {
    const auto& names = presetNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<std::uint8_t>(i);
    return 0;
}

// Writes scripts.
class Script {
  public:
    Script& op(Op o) { return byte(static_cast<std::uint8_t>(o)); }
    Script& byte(std::uint8_t b) {
        bytes_.push_back(b);
        return *this;
    }
    Script& value(std::int32_t v) {
        if (v >= -1 && v < kRawValue - 1) return byte(static_cast<std::uint8_t>(v + 1));
        byte(kRawValue);
        const auto u = static_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(u >> (8 * i)));
        return *this;
    }
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

  private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace kemo::fuzz
