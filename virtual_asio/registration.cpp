// DllRegisterServer and DllUnregisterServer: every device of the
// description file as an ASIO driver, under
//   HKEY_CLASSES_ROOT\CLSID\{clsid_k}\InprocServer32   (this DLL, "Apartment")
//   HKEY_LOCAL_MACHINE\SOFTWARE\ASIO\KemoVirtualASIO KK (CLSID, Description)
// in the 32-bit registry view, which is the one 32-bit hosts read.
#include <cstdio>
#include <string>

#include "asio_sdk.h"
#include "description_file.h"
#include "device_clsid.h"
#include "module.h"

namespace kemo::virtual_asio {

namespace {

constexpr const char* kAsioKey = "SOFTWARE\\ASIO";
constexpr const char* kKeyPrefix = "KemoVirtualASIO ";
constexpr REGSAM kView = KEY_WOW64_32KEY;

std::string asioKeyName(int device) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%02X", kKeyPrefix, static_cast<unsigned>(device) & 0xFFu);
    return name;
}

std::string clsidKey(int device) { return "CLSID\\" + clsidText(device); }

bool setString(HKEY key, const char* name, const std::string& value) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

// Creates root\path and sets its string values (an empty name: the default).
bool writeKey(HKEY root, const std::string& path, std::initializer_list<std::pair<const char*, std::string>> values) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | kView, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = true;
    for (const auto& [name, value] : values) ok = setString(key, *name ? name : nullptr, value) && ok;
    RegCloseKey(key);
    return ok;
}

void deleteTree(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS | kView, &key) != ERROR_SUCCESS) return;
    RegDeleteTreeA(key, nullptr);
    RegCloseKey(key);
    RegDeleteKeyExA(root, path.c_str(), kView, 0);
}

// Every registration this DLL can have made: all 256 classes and the ASIO
// keys named with its prefix.
void removeAll() {
    for (int k = 0; k < kMaxDevices; ++k) {
        deleteTree(HKEY_CLASSES_ROOT, clsidKey(k));
        deleteTree(HKEY_LOCAL_MACHINE, std::string(kAsioKey) + "\\" + asioKeyName(k));
    }
}

std::string modulePath() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(moduleHandle(), path, sizeof path);
    if (n == 0 || n >= sizeof path) return {};
    return std::string(path, n);
}

}  // namespace

}  // namespace kemo::virtual_asio

using namespace kemo::virtual_asio;

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    try {
        kemo::virtual_model::Description description;
        std::string problem;
        if (!loadDescriptionFile(description, problem)) return E_FAIL;
        const std::string path = modulePath();
        if (path.empty()) return E_FAIL;
        removeAll();
        bool ok = true;
        const std::size_t count = description.devices.size() < static_cast<std::size_t>(kMaxDevices)
                                      ? description.devices.size()
                                      : static_cast<std::size_t>(kMaxDevices);
        for (std::size_t k = 0; k < count; ++k) {
            const int device = static_cast<int>(k);
            const std::string& name = description.devices[k].name;
            ok = writeKey(HKEY_CLASSES_ROOT, clsidKey(device), {{"", name}}) && ok;
            ok = writeKey(HKEY_CLASSES_ROOT, clsidKey(device) + "\\InprocServer32",
                          {{"", path}, {"ThreadingModel", "Apartment"}}) &&
                 ok;
            ok = writeKey(HKEY_LOCAL_MACHINE, std::string(kAsioKey) + "\\" + asioKeyName(device),
                          {{"CLSID", clsidText(device)}, {"Description", name}}) &&
                 ok;
        }
        return ok ? S_OK : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

extern "C" HRESULT STDAPICALLTYPE DllUnregisterServer() {
    try {
        removeAll();
        return S_OK;
    } catch (...) {
        return E_FAIL;
    }
}
