/*
 * Turns a device number into its registry key and reads back the string stored there.
 * storedDescriptionFile goes through the two name builders, so all three agree on the key.
 */
#include "registry_paths.h"

#include <cstdio>

namespace kemo::virtual_asio {

std::string asioKeyName(int device) {
    char name[32];
    // Only the low byte counts: 10 gives "KemoVirtualASIO 0A", and 256 gives the same name as 0.
    std::snprintf(name, sizeof name, "KemoVirtualASIO %02X", static_cast<unsigned>(device) & 0xFFu);
    return name;
}

std::string asioKeyPath(int device) { return std::string(kAsioKey) + "\\" + asioKeyName(device); }

bool storedDescriptionFile(int device, std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, asioKeyPath(device).c_str(), 0, KEY_READ | kRegistryView, &key) !=
        ERROR_SUCCESS)
        return false;
    char value[MAX_PATH * 2];
    // One byte is held back for the terminator.
    DWORD size = sizeof value - 1;
    DWORD type = 0;
    const LONG result =
        RegQueryValueExA(key, kDescriptionFileValue, nullptr, &type, reinterpret_cast<BYTE*>(value), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ) return false;
    // A stored string need not end in its terminator.
    value[size < sizeof value ? size : sizeof value - 1] = '\0';
    path = value;
    // An empty value counts as none, though path has by then been overwritten.
    return !path.empty();
}

}  // namespace kemo::virtual_asio
