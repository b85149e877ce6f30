// A host that unloads the shared library (dlclose) after an ASIO_Terminate
// that timed out on a frozen JACK server, as a host unloads a plug-in once
// its Terminate has returned. The stop still runs in the library's
// back-end thread; when the server thaws, that thread returns into the
// library's code, which must still be mapped. A load meanwhile finds the
// same library with the stop still stuck (ASIO_Initialize -3), and once
// the server has run again for a while a load gets a library that works.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "KemoASIO.h"
#include "support/jack_server_fixture.h"
#include "support/open_fixture.h"
#include "support/test_env.h"

namespace kemo::test {
namespace {

using namespace std::chrono_literals;

// The exports a cycle needs, looked up in one load of the library.
class LoadedLibrary {
  public:
    LoadedLibrary() : handle_(dlopen(KEMO_SHARED_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {
        if (handle_ == nullptr) return;
        initialize = reinterpret_cast<int (*)()>(dlsym(handle_, "ASIO_Initialize"));
        terminate = reinterpret_cast<int (*)()>(dlsym(handle_, "ASIO_Terminate"));
        info = reinterpret_cast<int (*)(GenericDeviceInfo*)>(dlsym(handle_, "ASIO_GetGenericDeviceInfo"));
        open = reinterpret_cast<int (*)(GenericDeviceSetup*, int, int, Rwbl*, Rwbl**)>(
            dlsym(handle_, "ASIO_OpenGenericAudioStream"));
        start = reinterpret_cast<int (*)(Rwbl*)>(dlsym(handle_, "ASIO_StartStream"));
        close = reinterpret_cast<int (*)(Rwbl*)>(dlsym(handle_, "ASIO_CloseAudioStream"));
    }
    ~LoadedLibrary() { unload(); }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    bool loaded() const { return handle_ != nullptr && initialize && terminate && info && open && start && close; }
    void unload() {
        if (handle_ != nullptr) dlclose(handle_);
        handle_ = nullptr;
    }

    // The JACK device's devId, or -1.
    int jackDevice() {
        auto all = std::make_unique<GenericDeviceInfo>();
        if (info(all.get()) != 0) return -1;
        for (int d = 0; d < all->deviceCount && d < 32; ++d)
            if (std::strcmp(all->devices[d].name, "system") == 0 && all->devices[d].maxInputChannels >= 8) return d;
        return -1;
    }
    // Started, the JACK device's input pair 1-2 opened into `in` and started.
    void startStream(HostRecord& in) {
        ASSERT_EQ(initialize(), 0);
        const int device = jackDevice();
        ASSERT_GE(device, 0) << "no JACK device";
        GenericDeviceSetup setup = genericPairSetup(device + 1, "jack", 1, 1);
        Rwbl* h = nullptr;
        ASSERT_EQ(open(&setup, KEMO_SRC_MIC, KEMO_DEST_NONE, in.get(), &h), 0);
        ASSERT_EQ(start(h), 0);
        ASSERT_TRUE(waitForInput(in, 5s)) << "the stream never ran";
    }

    int (*initialize)() = nullptr;
    int (*terminate)() = nullptr;
    int (*info)(GenericDeviceInfo*) = nullptr;
    int (*open)(GenericDeviceSetup*, int, int, Rwbl*, Rwbl**) = nullptr;
    int (*start)(Rwbl*) = nullptr;
    int (*close)(Rwbl*) = nullptr;

  private:
    void* handle_;
};

TEST(UnloadAfterATimedOutTerminate, TheStuckThreadReturnsIntoMappedCodeAndTheLibraryLoadsAgain) {
    ScopedEnv noVirtual("KEMOASIO_VIRTUAL_DRIVERS", std::nullopt);
    std::string why;
    ASSERT_TRUE(jackServer().answers(20s, why)) << why;
    HostRecord in(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 18);
    {
        LoadedLibrary first;
        ASSERT_TRUE(first.loaded()) << dlerror();
        ASSERT_NO_FATAL_FAILURE(first.startStream(in));
        jackServer().pause();
        const auto begun = std::chrono::steady_clock::now();
        EXPECT_EQ(first.terminate(), -1) << "the stop did not miss its deadline on the frozen server";
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - begun;
        std::printf("ASIO_Terminate on the frozen server returned after %.3f s\n", took.count());
    }  // unloaded, the stop still stuck in it

    {
        LoadedLibrary again;
        ASSERT_TRUE(again.loaded()) << dlerror();
        // The same library, its back-end thread still in the frozen server.
        EXPECT_EQ(again.initialize(), -3);
    }

    jackServer().resume();
    // The stop returns into the library's code and its thread ends; the
    // host lives on meanwhile.
    std::this_thread::sleep_for(3s);

    ASSERT_TRUE(jackServer().answers(20s, why)) << why;
    LoadedLibrary later;
    ASSERT_TRUE(later.loaded()) << dlerror();
    HostRecord fresh(KEMO_DIRECTION_INPUT, KEMO_CHANS_ANALOG12, 1 << 18);
    ASSERT_NO_FATAL_FAILURE(later.startStream(fresh));
    EXPECT_EQ(later.close(fresh.get()), 0);
    EXPECT_EQ(later.terminate(), 0);
}

}  // namespace
}  // namespace kemo::test
