// DllRegisterServer, DllInstall and DllUnregisterServer: every device of the
// description file as an ASIO driver, under
//   HKEY_CLASSES_ROOT\CLSID\{clsid_k}\InprocServer32   (this DLL, "Apartment")
//   HKEY_LOCAL_MACHINE\SOFTWARE\ASIO\KemoVirtualASIO KK (CLSID, Description,
//                                                      DescriptionFile)
// in the 32-bit registry view, which is the one 32-bit hosts read.
// DescriptionFile is the file's full path: an instance made in a process
// without KEMOASIO_ASIO_DRIVERS serves that file. DllRegisterServer takes the
// file from the variable, DllInstall from its command line
// (regsvr32 /i:PATH). A refused registration says why on the standard error
// of the process (regsvr32's console) and to the debugger.
#include <cstdio>
#include <cwchar>
#include <string>

#include "asio_sdk.h"
#include "description_file.h"
#include "device_clsid.h"
#include "module.h"
#include "registry_paths.h"
#include "sent_messages.h"

namespace kemo::virtual_asio {

namespace {

std::string clsidKey(int device) { return "CLSID\\" + clsidText(device); }

bool setString(HKEY key, const char* name, const std::string& value) {
    return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>(value.size() + 1)) == ERROR_SUCCESS;
}

// Creates root\path and sets its string values (an empty name: the default).
bool writeKey(HKEY root, const std::string& path, std::initializer_list<std::pair<const char*, std::string>> values) {
    HKEY key = nullptr;
    if (RegCreateKeyExA(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | kRegistryView, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = true;
    for (const auto& [name, value] : values) ok = setString(key, *name ? name : nullptr, value) && ok;
    RegCloseKey(key);
    return ok;
}

void deleteTree(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(root, path.c_str(), 0, KEY_ALL_ACCESS | kRegistryView, &key) != ERROR_SUCCESS) return;
    RegDeleteTreeA(key, nullptr);
    RegCloseKey(key);
    RegDeleteKeyExA(root, path.c_str(), kRegistryView, 0);
}

// Every registration this DLL can have made: all 256 classes and the ASIO
// keys named with its prefix.
void removeAll() {
    for (int k = 0; k < kMaxDevices; ++k) {
        deleteTree(HKEY_CLASSES_ROOT, clsidKey(k));
        deleteTree(HKEY_LOCAL_MACHINE, asioKeyPath(k));
    }
}

std::string modulePath() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(moduleHandle(), path, sizeof path);
    if (n == 0 || n >= sizeof path) return {};
    return std::string(path, n);
}

// Says why a registration is refused; its result is E_FAIL, as for every
// refusal.
HRESULT refuse(const std::string& why) {
    const std::string line = "KemoVirtualASIO.dll: registration refused: " + why + "\n";
    OutputDebugStringA(line.c_str());
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    return E_FAIL;
}

std::string fullPath(const std::string& path) {
    char full[MAX_PATH * 2];
    const DWORD n = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (n == 0 || n >= sizeof full) return path;
    return std::string(full, n);
}

// Registers every device of the file at `descriptionPath`, after removing
// every earlier registration.
HRESULT registerFrom(const std::string& descriptionPath) {
    DescriptionFile loaded;
    std::string problem;
    const std::string file = fullPath(descriptionPath);
    if (!loadDescriptionAt(file, loaded, problem)) return refuse(problem);
    const auto& description = loaded.description;
    const std::string path = modulePath();
    if (path.empty()) return refuse("the DLL's own path is unknown");
    removeAll();
    // The devices registered anew start as if they had sent nothing.
    forgetSentMessages();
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
        ok = writeKey(HKEY_LOCAL_MACHINE, asioKeyPath(device),
                      {{"CLSID", clsidText(device)}, {"Description", name}, {kDescriptionFileValue, file}}) &&
             ok;
    }
    return ok ? S_OK : refuse("the registry refused a key (run as administrator)");
}

// Whether this process is regsvr32 with /i, which calls DllInstall right
// after DllRegisterServer: the file comes with that call.
bool installFollows() {
    const wchar_t* line = GetCommandLineW();
    if (line == nullptr) return false;
    for (const wchar_t* p = line; *p != L'\0'; ++p) {
        if ((p[0] == L'/' || p[0] == L'-') && (p[1] == L'i' || p[1] == L'I') &&
            (p[2] == L':' || p[2] == L' ' || p[2] == L'\0'))
            return p == line || p[-1] == L' ' || p[-1] == L'\t';
    }
    return false;
}

std::string narrow(const wchar_t* text) {
    const int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(n - 1));
    return out;
}

// regsvr32 hands the text after /i: as it was typed, quotes and all.
std::string unquoted(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    std::size_t first = 0;
    while (first < text.size() && (text[first] == ' ' || text[first] == '\t')) ++first;
    text.erase(0, first);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    return text;
}

}  // namespace

}  // namespace kemo::virtual_asio

using namespace kemo::virtual_asio;

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    try {
        std::string file;
        if (descriptionVariable(file)) return registerFrom(file);
        if (installFollows()) return S_OK;
        return refuse(std::string(kDescriptionVariable) +
                      " is not set: set it to a description file, or register with regsvr32 /i:PATH");
    } catch (...) {
        return E_FAIL;
    }
}

// regsvr32 /i:PATH KemoVirtualASIO.dll registers the devices of the file at
// PATH; regsvr32 /u /i KemoVirtualASIO.dll removes them.
extern "C" HRESULT STDAPICALLTYPE DllInstall(BOOL install, LPCWSTR commandLine) {
    try {
        if (!install) {
            removeAll();
            return S_OK;
        }
        const std::string file = commandLine != nullptr ? unquoted(narrow(commandLine)) : std::string();
        if (file.empty()) return refuse("no description file given: regsvr32 /i:PATH");
        return registerFrom(file);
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
