// The steps both open calls share: the setting a device's stream is opened
// with, the decision to close an open stream whose setting no longer holds,
// opening the stream with the back end, and attaching a record to its slot.
#pragma once
#include <portaudio.h>

#include <cstdint>

#include "KemoASIO.h"
#include "devices/device_tables.h"
#include "audio/io_info.h"

namespace kemo::devices {

inline constexpr int32_t kDirectionInput = KEMO_DIRECTION_INPUT;
inline constexpr int32_t kDirectionOutput = KEMO_DIRECTION_OUTPUT;

// One direction of a device stream: whether the side is handed to the back
// end, with how many channels, and which device channel each stream channel is.
struct SideSetting {
    bool passed = false;
    int32_t channels = 0;
    int32_t selectors[kSelectorCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

// Two sides describe the same stream when both are or are not passed, with
// the same count and the same selectors below it.
bool sameSide(const SideSetting& a, const SideSetting& b);

struct StreamSetting {
    SideSetting input;
    SideSetting output;
};

// The fields of a device entry the open calls work on; kemoDevInfo and
// asioDevInfo entries both have them under the same names.
struct EntryView {
    int32_t& streamOpen;
    PaStream*& paStream;
    int32_t& src;
    int32_t& dest;
    int32_t (&inputSelectors)[kSelectorCount];
    int32_t (&outputSelectors)[kSelectorCount];
    IoInfo& ioInfo;
};

template <typename Entry>
EntryView viewOf(Entry& e) {
    return EntryView{e.streamOpen, e.paStream, e.src, e.dest, e.inputSelectors, e.outputSelectors, e.ioInfo};
}

// Describes one call of an open export to the shared steps.
struct OpenCall {
    const char* exportName;  // prefix of every line, e.g. "ASIO_OpenKemoAudioStream"
    const char* tableName;   // "kemoDevInfo" or "asioDevInfo", for the slot lines
    ApiMode table;           // the table the entry belongs to
    int index;               // entry index in the table
    int paDevice;            // back-end device index of the stream
};

// The side settings the entry holds now (its selectors and counts), with
// the sides passed as src and dest say (a side is passed unless None).
StreamSetting currentSetting(const EntryView& e, int src, int dest);

// Closes the device's stream, if open, when the record's own setting
// changed (src for an input record, dest for an output record) or when the
// setting this call will store differs from the one the stream was opened
// with. The back end aborts a running stream first; once the close has
// returned no callback runs on the routing block, so its counts may change.
// Records stay attached for the stream opened later.
void closeIfSettingChanged(const OpenCall& call, const EntryView& e, int32_t direction, int src, int dest,
                           const StreamSetting& next);

// Stores a side's selectors and count into the entry. The counts are only
// ever changed while no stream is open (closeIfSettingChanged saw to it).
void storeInput(const EntryView& e, const SideSetting& side);
void storeOutput(const EntryView& e, const SideSetting& side);

// Logs "<export>: Input Selectors" / "Output Selectors" and the listing.
void logInputSelectors(const OpenCall& call, const EntryView& e);
void logOutputSelectors(const OpenCall& call, const EntryView& e);

// Opens the device's stream when none is open, with the entry's counts and
// selectors and the sides that src and dest pass. On refusal: *streamOut
// null, both directions' entries of the slot cleared, the error line, and
// false. On success the entry holds the handle and the setting is kept.
bool openIfClosed(const OpenCall& call, const EntryView& e, int src, int dest, int slot, Rwbl** streamOut);

// Writes devId, asioStream and *streamOut, then publishes the record in the
// slot of its direction, and logs the call's closing lines.
void attachRecord(const OpenCall& call, const EntryView& e, const char* deviceName, Rwbl* record, int devId, int slot,
                  Rwbl** streamOut);

// Refuses a record whose ring buffer head RingBuffer_Initialize would not
// have produced ("<export>: Error...record <address> has no valid ring buffer").
bool ringUsable(const char* exportName, Rwbl* record);

// The last steps of both open calls: refuses a slot already taken in the
// record's direction ("<export>: Device/channel already open"), opens the
// stream if none is open (openIfClosed), and attaches the record
// (attachRecord). Returns the call's result, 0 or -1.
int claimSlot(const OpenCall& call, const EntryView& e, const char* deviceName, Rwbl* record, int32_t direction,
              int slot, int src, int dest, Rwbl** streamOut);

// What the entry's stream was last opened with; meaningful while the
// entry's streamOpen is set.
const StreamSetting& openedSetting(ApiMode table, int index);

// What an open call's stored setting makes of a record's pair: the device
// families differ only in how far the microphone pairs and the sources and
// destinations that take slot 0 reach.
struct RouteRules {
    const char* exportName;
    int32_t lastMicPair;    // microphone records may carry Analog12 up to this pair
    int32_t lastSlot0Src;   // sources from Line up to this one use slot 0
    int32_t lastSlot0Dest;  // destinations from S/PDIF up to this one use slot 0
};

// The record's slot from the stored src (input) or dest (output), or -1
// after the refusal line.
int routeRecord(const RouteRules& rules, int32_t src, int32_t dest, int32_t direction, int32_t chans);

}  // namespace kemo::devices
