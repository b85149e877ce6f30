#include "devices/known_models.h"

namespace kemo {

const KnownModel kKnownModels[6] = {
    {"MOTU Traveler", 4, false, nullptr},
    {"MOTU TravelerMK3", 4, false, nullptr},
    {"MOTU 4Pre", 4, true, "MOTU 4Pre"},
    {"M-Audio Fast Track Ultra", 4, false, "FTU"},
    {"Sound Devices USBPre", 2, false, "Sound Devices USBPre"},
    {"Sound Devices USBPre2", 2, false, "Sound Devices USBPre2"},
};

}  // namespace kemo
