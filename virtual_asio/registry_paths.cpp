#include "registry_paths.h"

#include <cstdio>

#include "wide_text.h"

namespace kemo::virtual_asio {

std::string asioKeyName(int device) {
    char name[32];
    // Only the low byte counts: 10 gives "KemoVirtualASIO 0A", and 256 gives the same name as 0.
    std::snprintf(name, sizeof name, "KemoVirtualASIO %02X", static_cast<unsigned>(device) & 0xFFu);
    return name;
}

std::string asioKeyPath(int device) { return std::string(kAsioKey) + "\\" + asioKeyName(device); }

bool storedDescriptionFile(int device, std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, widened(asioKeyPath(device)).c_str(), 0, KEY_READ | kRegistryView, &key) !=
        ERROR_SUCCESS)
        return false;
    const std::wstring name = widened(kDescriptionFileValue);
    std::wstring value;
    DWORD type = 0;
    DWORD bytes = 0;
    LONG result = RegQueryValueExW(key, name.c_str(), nullptr, &type, nullptr, &bytes);
    // The value may grow between the calls: ask again until it fits.
    while (result == ERROR_SUCCESS || result == ERROR_MORE_DATA) {
        value.assign(bytes / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        result = RegQueryValueExW(key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &got);
        if (result == ERROR_SUCCESS) {
            value.resize(got / sizeof(wchar_t));
            break;
        }
        bytes = got;
    }
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || type != REG_SZ) return false;
    // A stored string need not end in its terminator, or may carry several.
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    path = std::move(value);
    return !path.empty();
}

}  // namespace kemo::virtual_asio
