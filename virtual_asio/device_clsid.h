// The COM class of each device of the description file: device k (0-based,
// k < 256) is {4B454D4F-5653-4153-494F-0000000000KK}, KK being k in two
// upper-case hex digits ("KEMO", "VS", "AS", "IO" in ASCII, then k).
#pragma once

#include <windows.h>
#include <string>

namespace kemo::virtual_asio {

inline constexpr int kMaxDevices = 256;

CLSID deviceClsid(int device);
// The device a class stands for, or -1 when the class is not one of ours.
int deviceOfClsid(REFCLSID clsid);
// "{4B454D4F-5653-4153-494F-0000000000KK}"
std::string clsidText(int device);

}  // namespace kemo::virtual_asio
