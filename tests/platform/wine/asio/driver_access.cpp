/*
 * Gives the driver tests their hold on the driver DLL, its class ids and registry keys, and the
 * two environment variables that steer its description and audit file. A device number k runs
 * through the helpers: its text form becomes a CLSID, which createDriver passes to COM, so the
 * driver must be registered and COM initialised on the calling thread first. The environment is
 * shared by the whole process, so a description stays in force until the next call replaces it,
 * while PrivateAudit puts back what it found.
 */
#include "driver_access.h"

#include <cstdio>
#include <fstream>

namespace asio_test {

namespace {

std::string folderOfProgram() {
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string p(path, n);
    return p.substr(0, p.find_last_of('\\') + 1);
}

// A variable set to an empty value counts as not set, since the call returns 0 for both. When the
// buffer is too small it returns the size needed, 2048 or more, which is refused rather than cut
// short.
bool environment(const char* name, std::string& value) {
    char text[2048];
    const DWORD n = GetEnvironmentVariableA(name, text, sizeof text);
    if (n == 0 || n >= sizeof text) return false;
    value.assign(text, n);
    return true;
}

}  // namespace

// path_ is declared before module_, so it is ready when LoadLibraryA reads it; swapping the
// members would break this.
DriverDll::DriverDll() : path_(folderOfProgram() + "KemoVirtualASIO.dll"), module_(LoadLibraryA(path_.c_str())) {}

DriverDll::~DriverDll() {
    if (module_) FreeLibrary(module_);
}

HRESULT DriverDll::call(const char* name) const {
    using Fn = HRESULT(STDAPICALLTYPE*)();
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    return fn ? fn() : E_NOTIMPL;
}

HRESULT DriverDll::install(bool install, const wchar_t* commandLine) const {
    using Fn = HRESULT(STDAPICALLTYPE*)(BOOL, LPCWSTR);
    auto fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module_, "DllInstall")));
    return fn ? fn(install ? TRUE : FALSE, commandLine) : E_NOTIMPL;
}

// Two hex digits hold k from 0 to 255, so 10 ends the id in 0A; the 38 characters and the
// terminator fit the buffer.
std::string clsidText(int k) {
    char text[40];
    std::snprintf(text, sizeof text, "{4B454D4F-5653-4153-494F-0000000000%02X}", k);
    return text;
}

CLSID clsidOf(int k) {
    const std::string text = clsidText(k);
    wchar_t wide[40];
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, 40);
    CLSID id{};
    CLSIDFromString(wide, &id);
    return id;
}

std::string registryString(HKEY root, const std::string& key, const char* name) {
    char value[512];
    DWORD size = sizeof value;
    if (RegGetValueA(root, key.c_str(), name, RRF_RT_REG_SZ | kDriverView, nullptr, value, &size) != ERROR_SUCCESS)
        return "(none)";
    return value;
}

std::string asioKey(int k) {
    char name[64];
    std::snprintf(name, sizeof name, "SOFTWARE\\ASIO\\KemoVirtualASIO %02X", k);
    return name;
}

// Binary mode keeps line ends as given, and an existing file of that name is emptied first. The
// path comes back even when the file could not be opened.
std::string tempFile(const char* name, const std::string& text) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string(folder) + name;
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    return path;
}

void useDescription(const std::string& path) {
    SetEnvironmentVariableA("KEMOASIO_ASIO_DRIVERS", path.empty() ? nullptr : path.c_str());
}

IASIO* createDriver(int k) {
    const CLSID id = clsidOf(k);
    void* object = nullptr;
    if (FAILED(CoCreateInstance(id, nullptr, CLSCTX_INPROC_SERVER, id, &object))) return nullptr;
    return static_cast<IASIO*>(object);
}

// The old values are read before the variables are overwritten; the had flags let the destructor
// remove a variable that was not set instead of leaving it empty.
PrivateAudit::PrivateAudit() : path_(tempFile("kemo-asio-private-audit.txt", "")) {
    hadAudit_ = environment("KEMOASIO_ASIO_AUDIT", savedAudit_);
    hadAuditOnly_ = environment("KEMOASIO_ASIO_AUDIT_ONLY", savedAuditOnly_);
    SetEnvironmentVariableA("KEMOASIO_ASIO_AUDIT", path_.c_str());
    SetEnvironmentVariableA("KEMOASIO_ASIO_AUDIT_ONLY", nullptr);
}

PrivateAudit::~PrivateAudit() {
    SetEnvironmentVariableA("KEMOASIO_ASIO_AUDIT", hadAudit_ ? savedAudit_.c_str() : nullptr);
    SetEnvironmentVariableA("KEMOASIO_ASIO_AUDIT_ONLY", hadAuditOnly_ ? savedAuditOnly_.c_str() : nullptr);
    DeleteFileA(path_.c_str());
}

std::vector<std::string> PrivateAudit::lines() const {
    std::vector<std::string> out;
    std::ifstream file(path_);
    for (std::string line; std::getline(file, line);) out.push_back(line);
    return out;
}

// Writing an empty text under the constructor's file name truncates the same file, so the two
// names must stay equal.
void PrivateAudit::clear() const { tempFile("kemo-asio-private-audit.txt", ""); }

std::string threadReason(DWORD caller, DWORD creator) {
    char text[96];
    std::snprintf(text, sizeof text, "called on thread 0x%lx, instance created on thread 0x%lx",
                  static_cast<unsigned long>(caller), static_cast<unsigned long>(creator));
    return text;
}

}  // namespace asio_test
