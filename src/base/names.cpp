/*
 * Turns error codes and selection values into fixed texts by indexing constant tables. The four
 * selection functions share one bounds-checked lookup, while paErrorName first shifts the code so
 * that its table starts at index 0. Each result points to a string literal, so callers may keep
 * the pointer and must not free it.
 */
#include "base/names.h"

#include <array>
#include <cstddef>

namespace kemo::base {
namespace {

// PortAudio's error enumerators, indexed by code + 10000.
constexpr std::array<const char*, 29> kPaErrorNames = {
    "paNotInitialized",
    "paUnanticipatedHostError",
    "paInvalidChannelCount",
    "paInvalidSampleRate",
    "paInvalidDevice",
    "paInvalidFlag",
    "paSampleFormatNotSupported",
    "paBadIODeviceCombination",
    "paInsufficientMemory",
    "paBufferTooBig",
    "paBufferTooSmall",
    "paNullCallback",
    "paBadStreamPtr",
    "paTimedOut",
    "paInternalError",
    "paDeviceUnavailable",
    "paIncompatibleHostApiSpecificStreamInfo",
    "paStreamIsStopped",
    "paStreamIsNotStopped",
    "paInputOverflowed",
    "paOutputUnderflowed",
    "paHostApiNotFound",
    "paInvalidHostApi",
    "paCanNotReadFromACallbackStream",
    "paCanNotWriteToACallbackStream",
    "paCanNotReadFromAnOutputOnlyStream",
    "paCanNotWriteToAnInputOnlyStream",
    "paIncompatibleStreamHostApi",
    "paBadBufferPtr",
};
// Code of the first entry in kPaErrorNames. The entries follow in rising code order, so inserting
// or removing one shifts every name after it.
constexpr int kFirstPaError = -10000;

// The same channel kind is spelled differently in different enumerations
// ("AC-3" here, "AC3" for destinations); hosts match these texts.
constexpr std::array<const char*, 2> kDirectionNames = {"Input", "Output"};
constexpr std::array<const char*, 8> kChansNames = {"Analog 1-2", "Analog 3-4", "Analog 5-6", "Analog 7-8",
                                                    "S/PDIF",     "AC-3",       "AESEBU",     "DIGITAL"};
constexpr std::array<const char*, 6> kSrcNames = {"None", "Mic", "Line", "S/PDIF", "AES/EBU", "Digital"};
// The analog entries are ranges from channel 1: index 2 is "Analog 1-4", while index 1 of
// kChansNames is the single pair "Analog 3-4".
constexpr std::array<const char*, 9> kDestNames = {"None",   "Analog 1-2", "Analog 1-4", "Analog 1-6", "Analog 1-8",
                                                   "S/PDIF", "AC3",        "AES/EBU",    "Digital"};

template <std::size_t N>
const char* lookup(const std::array<const char*, N>& names, int value) {
    if (value < 0 || static_cast<std::size_t>(value) >= N) return "Unknown";
    return names[static_cast<std::size_t>(value)];
}

}  // namespace

const char* paErrorName(int code) {
    if (code == 0) return "No Error";
    // Code -9996 gives index 4, "paInvalidDevice"; the last named code is -9972, at index 28.
    const int index = code - kFirstPaError;
    // Codes below -10000 give a negative index, and a positive code such as 1 lands far past the
    // end, at 10001.
    if (index < 0 || static_cast<std::size_t>(index) >= kPaErrorNames.size()) return "Unknown error";
    return kPaErrorNames[static_cast<std::size_t>(index)];
}

const char* directionName(int direction) { return lookup(kDirectionNames, direction); }
const char* chansName(int chans) { return lookup(kChansNames, chans); }
const char* srcName(int src) { return lookup(kSrcNames, src); }
const char* destName(int dest) { return lookup(kDestNames, dest); }

}  // namespace kemo::base
