#include "devices/known_models.h"

#include <string_view>

#ifndef KEMOASIO_USBPRE_DRIVER_NAME
#error "KEMOASIO_USBPRE_DRIVER_NAME (the first-generation USBPre's driver name) is set by the build"
#endif
static_assert(std::string_view(KEMOASIO_USBPRE_DRIVER_NAME).size() == 24,
              "the first-generation USBPre's driver name has 24 characters");

namespace kemo::devices {

const KnownModel kKnownModels[kKnownModelCount] = {
    {"MOTU Traveler", 4, false, nullptr},
    {"MOTU TravelerMK3", 4, false, nullptr},
    {"MOTU 4Pre", 4, true, "MOTU 4Pre"},
    {"M-Audio Fast Track Ultra", 4, false, "FTU"},
    {"Sound Devices USBPre", 2, false, "Sound Devices USBPre"},
    {"Sound Devices USBPre2", 2, false, "Sound Devices USBPre2"},
};

namespace {

// Both Travelers: four microphones, four lines, AES/EBU pair, S/PDIF pair.
constexpr ChannelLayout kTravelerLayout{0, 4, 10, 8};
// 4Pre: the line inputs share the microphone inputs; S/PDIF after the four.
constexpr ChannelLayout kFourPreLayout{0, 0, 4, kNoGroup};
// 4Pre whose channel 0 is "Mic/Line 1": its line pair follows the first pair.
constexpr ChannelLayout kFourPreMicLineLayout{0, 2, 4, kNoGroup};
constexpr ChannelLayout kFastTrackUltraLayout{0, 4, 6, kNoGroup};
// The USBPre models have one stereo pair that serves every source.
constexpr ChannelLayout kUsbPreLayout{0, 0, 0, kNoGroup};

}  // namespace

const DriverNameRule kDriverNameRules[4] = {
    {"M-Audio USB 2.0 ASIO", KEMO_DEVICE_FTU, Claim::Always, kFastTrackUltraLayout,
     "ASIO_GetKemoDevInfo: M-Audio FTU is USB 2.0\n"},
    // The USB 1.0 driver is only a fallback: the USB 2.0 driver wins whichever comes first.
    {"M-Audio USB ASIO", KEMO_DEVICE_FTU, Claim::WhileAbsent, kFastTrackUltraLayout,
     "ASIO_GetKemoDevInfo: M-Audio FTU is USB 1.0\n"},
    {KEMOASIO_USBPRE_DRIVER_NAME, KEMO_DEVICE_USBPRE, Claim::Always, kUsbPreLayout, nullptr},
    {"USBPre 2.0 ASIO driver", KEMO_DEVICE_USBPRE2, Claim::Always, kUsbPreLayout, nullptr},
};

const MotuPrefixRule kMotuPrefixRules[3] = {
    {"Traveler mk3:", KEMO_DEVICE_TRAVELER_MK3, kTravelerLayout},
    {"Traveler:", KEMO_DEVICE_TRAVELER, kTravelerLayout},
    {"4pre:", KEMO_DEVICE_4PRE, kFourPreLayout},
};

const MotuChannelZeroRule kMotuChannelZeroRules[2] = {
    {"Mic/Guitar 1", KEMO_DEVICE_4PRE, kFourPreLayout, 0, "ASIO_GetKemoDevInfo: Channels 0-1 Mic/Guitar\n"},
    {"Mic/Line 1", KEMO_DEVICE_4PRE, kFourPreMicLineLayout, 1, "ASIO_GetKemoDevInfo: Channels 0-1 Mic/Line\n"},
};

const MotuInputCountRule kMotuInputCountRules[7] = {
    {14, KEMO_DEVICE_TRAVELER, kTravelerLayout},     {22, KEMO_DEVICE_TRAVELER, kTravelerLayout},
    {16, KEMO_DEVICE_TRAVELER_MK3, kTravelerLayout}, {18, KEMO_DEVICE_TRAVELER_MK3, kTravelerLayout},
    {20, KEMO_DEVICE_TRAVELER_MK3, kTravelerLayout}, {24, KEMO_DEVICE_TRAVELER_MK3, kTravelerLayout},
    {32, KEMO_DEVICE_TRAVELER_MK3, kTravelerLayout},
};

}  // namespace kemo::devices
