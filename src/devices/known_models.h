// What the library knows of each of the six models, as data: its name, what
// its microphone and analog output groups look like to the open call, and
// how the detection recognises it and where its channels lie on the driver.
// Where each model's channels lie on a given machine is found by the
// detection and stored in the model's kemoDevInfo entry.
#pragma once
#include "KemoASIO.h"

namespace kemo::devices {

// A model is named by its KnownDeviceId (KEMO_DEVICE_TRAVELER up to
// KEMO_DEVICE_USBPRE2), which is also its index in kKnownModels and in kemoDevInfo.
inline constexpr int kKnownModelCount = KEMO_DEVICE_USBPRE2 + 1;

struct KnownModel {
    const char* name;               // printed in log lines
    int micStreamChannels;          // channels a Mic source opens: 4, or 2 on the USBPre models
    bool micOrderFromMicLineFirst;  // 4Pre: the pairs swap when channel 0 is "Mic/Guitar 1"
    // Analog18 (outputs 1-8): nullptr when supported, else the name the
    // refusal line gives the model ("%s does not support analog channels 7-8").
    const char* analog18RefusalName;
};

// Indexed by KnownDeviceId.
extern const KnownModel kKnownModels[kKnownModelCount];

// ---------------------------------------------------------------------------
// Recognition. A rule names a model and the layout of its channel groups,
// given as offsets from the channel where the model's channels begin on the
// device (0 for a device of its own; the first prefixed channel when several
// MOTU interfaces share one driver device).

inline constexpr int kNoGroup = -1;  // the model has no such group

struct ChannelLayout {
    int mic;
    int line;
    int spdif;
    int aesebu;
};

// Device (driver) names, compared whole and case-sensitive, in this order.
inline constexpr const char* kMotuDriverName = "MOTU Audio ASIO";

// How a driver-name rule treats a model that an earlier device already provided.
enum class Claim {
    Always,       // a later device replaces an earlier one
    WhileAbsent,  // taken only while the model is not yet present
};

struct DriverNameRule {
    const char* driverName;
    int model;  // KnownDeviceId
    Claim claim;
    ChannelLayout layout;
    const char* logLine;  // written when the rule is taken; nullptr = none
};
extern const DriverNameRule kDriverNameRules[4];

// On the MOTU driver: channel name prefixes, tested in this order on each
// input channel; the first channel with a model's prefix places that model.
struct MotuPrefixRule {
    const char* prefix;
    int model;  // KnownDeviceId
    ChannelLayout layout;
};
extern const MotuPrefixRule kMotuPrefixRules[3];

// On the MOTU driver without prefixes: the 4Pre by the exact name of input
// channel 0, which also tells the order of its first inputs.
struct MotuChannelZeroRule {
    const char* channelName;
    int model;  // KnownDeviceId
    ChannelLayout layout;
    int micLineFirst;  // value stored in micLineFirst
    const char* logLine;
};
extern const MotuChannelZeroRule kMotuChannelZeroRules[2];

// On the MOTU driver otherwise: the model by the device's input count.
struct MotuInputCountRule {
    int inputs;
    int model;  // KnownDeviceId
    ChannelLayout layout;
};
extern const MotuInputCountRule kMotuInputCountRules[7];

}  // namespace kemo::devices
