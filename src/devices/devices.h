// Device-level operations behind the exports: known-model lookup, the
// generic device description, and the two open calls.
#pragma once
#include "KemoASIO.h"

namespace kemo::devices {

int getKemoDevInfo();  // device listing and known-model detection, run by ASIO_Initialize
int findKemoDevice(int devId);
int getGenericDeviceInfo(GenericDeviceInfo* info);
int openKemoAudioStream(int devId, int src, int dest, Rwbl* rwblPtr, Rwbl** streamOut);
int openGenericAudioStream(GenericDeviceSetup* setup, int src, int dest, Rwbl* rwblPtr, Rwbl** streamOut);

}  // namespace kemo::devices
