// The in-process COM server: DllMain, the class factory of each device and
// the exports COM calls (DllGetClassObject, DllCanUnloadNow).
#include <atomic>
#include <new>

#include "asio_driver.h"
#include "asio_sdk.h"
#include "device_clsid.h"
#include "module.h"

namespace kemo::virtual_asio {

namespace {

// Set by DllMain at process attach and handed out by moduleHandle.
HMODULE module = nullptr;
// DllCanUnloadNow answers S_OK only while this is zero. It is a plain long, so each access goes
// through atomic_ref.
long liveObjects = 0;  // drivers, factories and server locks

// Destroyed by its own Release (see asio_driver.h).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class Factory final : public IClassFactory {
  public:
    // A factory counts towards the module from construction until its destructor, so the DLL
    // reports itself in use while a client holds one.
    Factory(int device, REFCLSID clsid) : device_(device), clsid_(clsid) { moduleAddRef(); }
    Factory(const Factory&) = delete;
    Factory& operator=(const Factory&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        return static_cast<ULONG>(std::atomic_ref<long>(references_).fetch_add(1, std::memory_order_acq_rel) + 1);
    }
    ULONG STDMETHODCALLTYPE Release() override {
        // fetch_sub returns the count before the decrement, hence the extra 1. The result is kept
        // in a local because the members are gone after delete.
        const long left = std::atomic_ref<long>(references_).fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        // The output is already null here, so this refusal and a failed allocation both leave the
        // caller a null pointer.
        if (outer != nullptr) return CLASS_E_NOAGGREGATION;
        auto* driver = new (std::nothrow) AsioDriver(device_, clsid_);
        if (driver == nullptr) return E_OUTOFMEMORY;
        const HRESULT result = driver->QueryInterface(riid, object);
        // Runs whether or not the query succeeded, since the creating reference is given up either
        // way.
        driver->Release();  // the query's reference is the caller's
        return result;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
        // Locks share the counter with the objects, so a lock keeps the module in use even after
        // the last factory is released. Each lock needs its own unlock.
        if (lock)
            moduleAddRef();
        else
            moduleRelease();
        return S_OK;
    }

  private:
    // Private, so that a factory can end only through Release and cannot live on the stack.
    ~Factory() { moduleRelease(); }

    const int device_;
    const CLSID clsid_;
    // Starts at 1 for the creator, which must release it once the query is done.
    long references_ = 1;
};
#pragma GCC diagnostic pop

}  // namespace

HMODULE moduleHandle() { return module; }
void moduleAddRef() { std::atomic_ref<long>(liveObjects).fetch_add(1, std::memory_order_acq_rel); }
void moduleRelease() { std::atomic_ref<long>(liveObjects).fetch_sub(1, std::memory_order_acq_rel); }

}  // namespace kemo::virtual_asio

using namespace kemo::virtual_asio;

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        module = instance;
        // DllMain acts on process attach alone, so thread attach and detach notifications are
        // turned off.
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID rclsid, REFIID riid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    const int device = deviceOfClsid(rclsid);
    // A negative device means that the class ID belongs to none of the devices.
    if (device < 0) return CLASS_E_CLASSNOTAVAILABLE;
    auto* factory = new (std::nothrow) Factory(device, rclsid);
    if (factory == nullptr) return E_OUTOFMEMORY;
    const HRESULT result = factory->QueryInterface(riid, object);
    // After a successful query the count goes from 2 to 1 and the caller owns the factory; after a
    // failed one it goes from 1 to 0 and the factory is deleted.
    factory->Release();
    return result;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() {
    return std::atomic_ref<long>(liveObjects).load(std::memory_order_acquire) == 0 ? S_OK : S_FALSE;
}
