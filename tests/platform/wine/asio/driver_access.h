// What the tests of the virtual ASIO driver itself share: the driver DLL
// loaded as regsvr32 loads it, its classes and registry keys, description
// files of a test's own, and the driver's audit file pointed elsewhere for
// a test that breaks the driver's rules on purpose.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <string>
#include <vector>

#include <asiosys.h>
#include <asio.h>
#include <iasiodrv.h>

namespace asio_test {

// The driver DLL next to the program, loaded as regsvr32 loads it.
class DriverDll {
  public:
    DriverDll();
    ~DriverDll();
    DriverDll(const DriverDll&) = delete;
    DriverDll& operator=(const DriverDll&) = delete;
    bool loaded() const { return module_ != nullptr; }
    const std::string& path() const { return path_; }
    // Calls an export that takes nothing (E_NOTIMPL when there is none).
    HRESULT call(const char* name) const;
    // DllInstall(install, commandLine).
    HRESULT install(bool install, const wchar_t* commandLine) const;
    // DllCanUnloadNow: S_OK once no instance, factory or lock is left.
    HRESULT canUnloadNow() const { return call("DllCanUnloadNow"); }

  private:
    std::string path_;
    HMODULE module_;
};

// The registry view the driver of this program's bitness registers in.
#ifdef _WIN64
constexpr DWORD kDriverView = RRF_SUBKEY_WOW6464KEY;
#else
constexpr DWORD kDriverView = RRF_SUBKEY_WOW6432KEY;
#endif

std::string clsidText(int k);
CLSID clsidOf(int k);
// A string value of a key, or "(none)" when the key or the value is missing.
std::string registryString(HKEY root, const std::string& key, const char* name);
// "SOFTWARE\ASIO\KemoVirtualASIO KK"
std::string asioKey(int k);
// Writes `text` to a file of that name in the temporary folder; its path.
std::string tempFile(const char* name, const std::string& text);
// Points KEMOASIO_ASIO_DRIVERS at `path`; an empty path unsets it.
void useDescription(const std::string& path);
// An instance of device k, made as ASIO hosts make one (the class id as
// interface id); null when COM refuses.
IASIO* createDriver(int k);

// The driver's audit file pointed at a file of the test's own (and the
// audit-only mode off) while the object lives; the run's own audit file
// then sees none of the violations the test makes on purpose.
class PrivateAudit {
  public:
    PrivateAudit();
    ~PrivateAudit();
    PrivateAudit(const PrivateAudit&) = delete;
    PrivateAudit& operator=(const PrivateAudit&) = delete;
    std::vector<std::string> lines() const;
    void clear() const;

  private:
    std::string path_;
    std::string savedAudit_;
    std::string savedAuditOnly_;
    bool hadAudit_ = false;
    bool hadAuditOnly_ = false;
};

// "called on thread 0x..., instance created on thread 0x..."
std::string threadReason(DWORD caller, DWORD creator);

}  // namespace asio_test
