// Small pieces shared by the device listing, the known-model detection and
// the generic device description.
#pragma once
#include <cstddef>

#include "devices/known_models.h"

namespace kemo::devices {

// Copies text into a slot of slotSize bytes: whole when it fits, else its
// first slotSize - 1 characters, always followed by a NUL. Writes nothing
// past the terminator, so the rest of the slot keeps what it held.
void copyBounded(char* slot, std::size_t slotSize, const char* text);

// The back end's name of a channel, or "" when the back end gives none
// (a failed call, or a null name): such a channel matches no rule and
// shows as an empty name.
const char* inputChannelNameOrEmpty(int device, int channel);
const char* outputChannelNameOrEmpty(int device, int channel);

// Logs the rate the device runs at now, as its driver reports it, and,
// when the library cannot stream at it, that it cannot:
// "<exportName>: device 2 runs at 44100 Hz, at which the library cannot stream (it streams at 48000 Hz)".
void logDeviceRate(const char* exportName, int device, double rate);

// True when text begins with prefix (case-sensitive).
bool startsWith(const char* text, const char* prefix);

// Writes a model's place into its kemoDevInfo entry: the device index and
// its four channel fields, counted from firstChannel.
void placeModel(int model, int device, int firstChannel, const ChannelLayout& layout);

}  // namespace kemo::devices
