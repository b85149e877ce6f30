// Where the registration keeps each device: its ASIO key
// HKEY_LOCAL_MACHINE\SOFTWARE\ASIO\KemoVirtualASIO KK, in the 32-bit
// registry view that 32-bit hosts read, and the description file it was
// registered from (the key's string value DescriptionFile).
#pragma once

#include <windows.h>
#include <string>

namespace kemo::virtual_asio {

inline constexpr const char* kAsioKey = "SOFTWARE\\ASIO";
inline constexpr const char* kDescriptionFileValue = "DescriptionFile";
inline constexpr REGSAM kRegistryView = KEY_WOW64_32KEY;

// "KemoVirtualASIO KK", KK the device in two upper-case hex digits.
std::string asioKeyName(int device);
// "SOFTWARE\ASIO\KemoVirtualASIO KK"
std::string asioKeyPath(int device);

// The description file the registration of `device` remembers, read
// through the wide-character API at whatever length it has; false when
// there is none.
bool storedDescriptionFile(int device, std::wstring& path);

}  // namespace kemo::virtual_asio
