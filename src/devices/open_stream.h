// The open sequence both open exports share. A device family (the known
// models, the generic devices) checks the call and works out what it asks
// for, an OpenPlan; openRecord then stores the setting, logs it, routes the
// record, opens the device's stream when needed and attaches the record, in
// the same order for both families.
#pragma once
#include <cstdint>

#include <portaudio.h>

#include "KemoASIO.h"
#include "audio/io_info.h"
#include "devices/device_tables.h"

namespace kemo::devices {

// One direction of a device stream: whether the side is handed to the back
// end, with how many channels, and which device channel each stream channel is.
struct SideSetting {
    bool passed = false;
    int32_t channels = 0;
    int32_t selectors[kSelectorCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
};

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

// What a family's stored setting makes of a record's pair: the families
// differ only in how far the microphone pairs and the sources and
// destinations that take slot 0 reach.
struct RouteRules {
    int32_t lastMicPair;    // microphone records may carry KEMO_CHANS_ANALOG12 up to this pair
    int32_t lastSlot0Src;   // sources from KEMO_SRC_LINE up to this one use slot 0
    int32_t lastSlot0Dest;  // destinations from KEMO_DEST_SPDIF up to this one use slot 0
};

// What every call of one open export shares.
struct OpenFamily {
    const char* exportName;  // prefix of every line, e.g. "ASIO_OpenKemoAudioStream"
    const char* tableName;   // "kemoDevInfo" or "asioDevInfo", for the slot lines
    ApiMode table;           // the table the family's entries belong to
    RouteRules routes;
};

// One of the host's channel lists, printed under its heading before the
// selectors it gives ("   %2d - %2d" per entry, with the 1-based number).
struct ChannelListing {
    const char* heading = nullptr;  // nullptr: nothing is printed
    uint32_t count = 0;
    const int32_t* numbers = nullptr;
};

// The host's arguments of one open call.
struct OpenCall {
    int src;  // the setting the call asks for, stored as it is
    int dest;
    Rwbl* record;
    Rwbl** streamOut;
};

// What the call's family made of it, before anything is stored.
struct OpenPlan {
    EntryView entry;
    int index;               // the entry's index in its table; written to the record as devId
    int paDevice;            // back-end device index of the stream
    const char* deviceName;  // printed in the line that shows the attached record
    // The setting the call leaves in the entry: worked out first, so that an
    // open stream that no longer matches it is closed before anything changes.
    StreamSetting next;
    ChannelListing inputListing{};   // printed before the input selectors
    ChannelListing outputListing{};  // printed before the output selectors
    // Set when the device lacks the analog outputs 7-8 that dest asks for:
    // the call fails, naming the device so, once dest is stored.
    const char* analog18RefusedBy = nullptr;
};

// Refuses a record of neither direction ("<export>: Error...unknown record
// direction") or whose ring buffer head RingBuffer_Initialize would not have
// produced ("<export>: Error...record <address> has no valid ring buffer").
bool recordUsable(const char* exportName, Rwbl& record);

// The side settings the entry holds now (its selectors and counts), with
// the sides passed as src and dest say (a side is passed unless None).
StreamSetting currentSetting(const EntryView& e, int src, int dest);

// What the entry's stream was last opened with; meaningful while the
// entry's streamOpen is set.
const StreamSetting& openedSetting(ApiMode table, int index);

// The shared steps, in this order: the family's table becomes apiMode; an
// open stream whose setting no longer holds is closed; src, the input
// listing, selectors and their lines; dest, the Analog 7-8 refusal, the
// output listing, selectors and their lines; the record's slot, refused when
// taken; the stream opened when none is; the record attached and the
// closing lines. Returns the call's result, 0 or -1.
int openRecord(const OpenFamily& family, const OpenCall& call, const OpenPlan& plan);

}  // namespace kemo::devices
