// What the library knows of each of the six models, as data: its name, and
// what its microphone and analog output groups look like to the open call.
// Where each model's channels lie on a given machine is found by the
// detection and stored in the model's kemoDevInfo entry.
#pragma once

namespace kemo {

struct KnownModel {
    const char* name;               // printed in log lines
    int micStreamChannels;          // channels a Mic source opens: 4, or 2 on the USBPre models
    bool micOrderFromMicLineFirst;  // 4Pre: the pairs swap when channel 0 is "Mic/Guitar 1"
    // Analog18 (outputs 1-8): nullptr when supported, else the name the
    // refusal line gives the model ("%s does not support analog channels 7-8").
    const char* analog18RefusalName;
};

// Indexed by KnownDeviceId.
extern const KnownModel kKnownModels[6];

}  // namespace kemo
