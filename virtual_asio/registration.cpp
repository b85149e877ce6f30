// DllRegisterServer, DllInstall and DllUnregisterServer: every device of the
// description file as an ASIO driver, under
//   HKEY_CLASSES_ROOT\CLSID\{clsid_k}\InprocServer32   (this DLL, "Apartment")
//   HKEY_LOCAL_MACHINE\SOFTWARE\ASIO\KemoVirtualASIO KK (CLSID, Description,
//                                                      DescriptionFile)
// in the 32-bit registry view, which is the one 32-bit hosts read.
// DescriptionFile is the file's full path: an instance made in a process
// without KEMOASIO_ASIO_DRIVERS serves that file. DllRegisterServer takes the
// file from the variable, DllInstall from its command line
// (regsvr32 /i:PATH). Paths go through the wide-character APIs (UTF-16 in
// the registry), so any path Windows takes registers, and a registration
// is refused unless an instance will find the file at the path stored. A
// refused registration says why on the standard error of the process
// (regsvr32's console) and to the debugger.
#include <string>

#include "asio_sdk.h"
#include "description_file.h"
#include "device_clsid.h"
#include "module.h"
#include "registry_paths.h"
#include "sent_messages.h"
#include "wide_text.h"

namespace kemo::virtual_asio {

namespace {

std::wstring clsidKey(int device) { return widened("CLSID\\" + clsidText(device)); }

bool setString(HKEY key, const wchar_t* name, const std::wstring& value) {
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

// Creates root\path and sets its string values (an empty name: the default).
bool writeKey(HKEY root, const std::wstring& path,
              std::initializer_list<std::pair<const wchar_t*, std::wstring>> values) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE | kRegistryView, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    bool ok = true;
    for (const auto& [name, value] : values) ok = setString(key, *name ? name : nullptr, value) && ok;
    RegCloseKey(key);
    return ok;
}

void deleteTree(HKEY root, const std::wstring& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_ALL_ACCESS | kRegistryView, &key) != ERROR_SUCCESS) return;
    RegDeleteTreeW(key, nullptr);
    RegCloseKey(key);
    RegDeleteKeyExW(root, path.c_str(), kRegistryView, 0);
}

// Every registration this DLL can have made: all 256 classes and the ASIO
// keys named with its prefix.
void removeAll() {
    for (int k = 0; k < kMaxDevices; ++k) {
        deleteTree(HKEY_CLASSES_ROOT, clsidKey(k));
        deleteTree(HKEY_LOCAL_MACHINE, widened(asioKeyPath(k)));
    }
}

// The DLL's own path, of any length; empty when Windows gives none.
std::wstring modulePath() {
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        std::wstring path(size, L'\0');
        const DWORD n = GetModuleFileNameW(moduleHandle(), path.data(), size);
        if (n == 0) return {};
        if (n < size) {
            path.resize(n);
            return path;
        }
    }
    return {};
}

// Says why a registration is refused; its result is E_FAIL, as for every
// refusal. On a console the line goes as UTF-16, so that a path in any
// script shows as it is; elsewhere (a pipe, a file) as UTF-8.
HRESULT refuse(const std::string& why) {
    const std::string line = "KemoVirtualASIO.dll: registration refused: " + why + "\n";
    const std::wstring wide = widened(line);
    OutputDebugStringW(wide.c_str());
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE) {
        DWORD mode = 0;
        DWORD written = 0;
        if (GetConsoleMode(error, &mode))
            WriteConsoleW(error, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        else
            WriteFile(error, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    return E_FAIL;
}

// Registers every device of the file at `descriptionPath`, after removing
// every earlier registration.
HRESULT registerFrom(const std::wstring& descriptionPath) {
    DescriptionFile loaded;
    std::string problem;
    const std::wstring file = fullPathOf(descriptionPath);
    if (!loadDescriptionAt(file, loaded, problem)) return refuse(problem);
    const auto& description = loaded.description;
    const std::wstring path = modulePath();
    if (path.empty()) return refuse("the DLL's own path is unknown");
    removeAll();
    // The devices registered anew start as if they had sent nothing.
    forgetSentMessages();
    const std::wstring descriptionFileValue = widened(kDescriptionFileValue);
    bool ok = true;
    const std::size_t count = description.devices.size() < static_cast<std::size_t>(kMaxDevices)
                                  ? description.devices.size()
                                  : static_cast<std::size_t>(kMaxDevices);
    for (std::size_t k = 0; k < count; ++k) {
        const int device = static_cast<int>(k);
        const std::wstring name = widened(description.devices[k].name);
        ok = writeKey(HKEY_CLASSES_ROOT, clsidKey(device), {{L"", name}}) && ok;
        ok = writeKey(HKEY_CLASSES_ROOT, clsidKey(device) + L"\\InprocServer32",
                      {{L"", path}, {L"ThreadingModel", L"Apartment"}}) &&
             ok;
        ok = writeKey(HKEY_LOCAL_MACHINE, widened(asioKeyPath(device)),
                      {{L"CLSID", widened(clsidText(device))},
                       {L"Description", name},
                       {descriptionFileValue.c_str(), file}}) &&
             ok;
    }
    if (!ok) return refuse("the registry refused a key (run as administrator)");
    // What an instance will read: the path as stored, and the file there.
    if (count > 0) {
        std::wstring stored;
        DescriptionFile again;
        if (!storedDescriptionFile(0, stored) || stored != file) {
            removeAll();
            return refuse("the registry did not keep the path " + narrowed(file) + " as it was given");
        }
        if (!loadDescriptionAt(stored, again, problem)) {
            removeAll();
            return refuse(problem);
        }
    }
    return S_OK;
}

// Whether this process is regsvr32 with /i, which calls DllInstall right
// after DllRegisterServer: the file comes with that call. The argument may
// stand quoted whole ("/i:C:\My Files\x.json", as a path with spaces is
// passed on).
bool installFollows() {
    const wchar_t* line = GetCommandLineW();
    if (line == nullptr) return false;
    for (const wchar_t* p = line; *p != L'\0'; ++p) {
        if ((p[0] == L'/' || p[0] == L'-') && (p[1] == L'i' || p[1] == L'I') &&
            (p[2] == L':' || p[2] == L' ' || p[2] == L'\0'))
            return p == line || p[-1] == L' ' || p[-1] == L'\t' || p[-1] == L'"';
    }
    return false;
}

// regsvr32 hands the text after /i: as it was typed, quotes and all.
std::wstring unquoted(std::wstring text) {
    while (!text.empty() && (text.back() == L' ' || text.back() == L'\t')) text.pop_back();
    std::size_t first = 0;
    while (first < text.size() && (text[first] == L' ' || text[first] == L'\t')) ++first;
    text.erase(0, first);
    if (text.size() >= 2 && text.front() == L'"' && text.back() == L'"') text = text.substr(1, text.size() - 2);
    return text;
}

}  // namespace

}  // namespace kemo::virtual_asio

using namespace kemo::virtual_asio;

extern "C" HRESULT STDAPICALLTYPE DllRegisterServer() {
    try {
        std::wstring file;
        if (descriptionVariable(file)) return registerFrom(file);
        if (installFollows()) return S_OK;
        return refuse(
            "KEMOASIO_ASIO_DRIVERS is not set: set it to a description file, or register with regsvr32 "
            "/i:PATH");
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
        const std::wstring file = commandLine != nullptr ? unquoted(commandLine) : std::wstring();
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
