/* The DLL's own PortAudio under Wine: its start without virtual drivers,
 * from one host thread and from several, and real audio on the devices
 * Wine offers. */
#include <objbase.h>

#include "wine_host.h"

/* Without virtual drivers the DLL starts PortAudio itself (WMME and
 * DirectSound under Wine) and describes whatever devices it offers. */
void checkPortAudioStarts(void) {
    dropVirtualDrivers();
    static GenericDeviceInfo info;
    info.deviceCount = -12345;
    EXPECT_INT(api.initialize(), 0);
    EXPECT_INT(api.getGenericDeviceInfo(&info), 0);
    EXPECT(info.deviceCount >= 0, "deviceCount %ld", (long)info.deviceCount);
    EXPECT_INT(api.terminate(), 0);
}

/* A host may call the exports from any thread, one call at a time. Here
 * ASIO_Initialize, ASIO_GetGenericDeviceInfo and ASIO_Terminate each run on
 * a thread of their own, ended before the next begins, with the DLL's own
 * PortAudio. Its Windows host APIs initialise COM on the thread that starts
 * them; the library starts them on a thread of its own, so each host thread
 * is left as it was: a multithreaded apartment can still be entered there
 * (CoInitializeEx answers S_OK, not RPC_E_CHANGED_MODE or S_FALSE). */
struct ThreadStep {
    int result;
    HRESULT comAfter;
    GenericDeviceInfo* info;
};

static HRESULT comLeftOnThisThread(void) {
    HRESULT hr = CoInitializeEx(NULL, COINIT_MULTITHREADED);
    if (SUCCEEDED(hr)) CoUninitialize();
    return hr;
}

static DWORD WINAPI initializeStep(LPVOID p) {
    struct ThreadStep* step = (struct ThreadStep*)p;
    step->result = api.initialize();
    step->comAfter = comLeftOnThisThread();
    return 0;
}

static DWORD WINAPI deviceInfoStep(LPVOID p) {
    struct ThreadStep* step = (struct ThreadStep*)p;
    step->result = api.getGenericDeviceInfo(step->info);
    step->comAfter = comLeftOnThisThread();
    return 0;
}

static DWORD WINAPI terminateStep(LPVOID p) {
    struct ThreadStep* step = (struct ThreadStep*)p;
    step->result = api.terminate();
    step->comAfter = comLeftOnThisThread();
    return 0;
}

static void runOnThread(LPTHREAD_START_ROUTINE body, struct ThreadStep* step, const char* what) {
    step->result = -12345;
    step->comAfter = E_FAIL;
    HANDLE thread = CreateThread(NULL, 0, body, step, 0, NULL);
    EXPECT(thread != NULL, "%s: no thread", what);
    if (thread == NULL) return;
    EXPECT(WaitForSingleObject(thread, 30000) == WAIT_OBJECT_0, "%s: its thread did not end", what);
    CloseHandle(thread);
    EXPECT(step->result == 0, "%s returned %d", what, step->result);
    EXPECT(step->comAfter == S_OK, "%s left COM on the host's thread (CoInitializeEx answered 0x%08lx)", what,
           (unsigned long)step->comAfter);
}

void checkPortAudioFromThreeThreads(void) {
    dropVirtualDrivers();
    static GenericDeviceInfo info;
    struct ThreadStep step = {0, S_OK, &info};
    info.deviceCount = -12345;
    runOnThread(initializeStep, &step, "ASIO_Initialize");
    runOnThread(deviceInfoStep, &step, "ASIO_GetGenericDeviceInfo");
    EXPECT(info.deviceCount >= 0, "deviceCount %ld", (long)info.deviceCount);
    runOnThread(terminateStep, &step, "ASIO_Terminate");
    /* A restart: started on a new thread, stopped on the host's main one. */
    runOnThread(initializeStep, &step, "ASIO_Initialize again");
    EXPECT_INT(api.terminate(), 0);
    EXPECT_INT(comLeftOnThisThread(), S_OK);
}

/* Real audio through the DLL's PortAudio, on the devices Wine offers when it
 * has a sound card (tests/platform/wine/jack_for_wine.sh gives it one): every input
 * device records, every output device plays, each on a generic stream. */
static void streamOneDevice(const GenericDeviceInfo* info, int device, int direction) {
    enum { kBytes = 1 << 14, kWaitMs = 10000 };
    static unsigned char storage[kBytes];
    HostRecord r;
    prepareRecord(&r, direction, KEMO_CHANS_ANALOG12, storage, kBytes);
    GenericDeviceSetup setup;
    memset(&setup, 0, sizeof setup);
    setup.deviceNumber = device + 1;
    snprintf(setup.name, sizeof setup.name, "%s", info->devices[device].name);
    int src = KEMO_SRC_NONE, dest = KEMO_DEST_NONE;
    if (direction == KEMO_DIRECTION_INPUT) {
        src = KEMO_SRC_MIC;
        setup.micCount = 2;
        setup.micChannels[0] = 1;
        setup.micChannels[1] = 2;
    } else {
        dest = KEMO_DEST_ANALOG12;
        setup.analogOutCount = 2;
        setup.analogOutChannels[0] = 1;
        setup.analogOutChannels[1] = 2;
        memset(storage, 0, sizeof storage); /* a full ring buffer of silence to play */
        RingBuffer_AdvanceWriteIndex(&r.block.rwbl.ring, kBytes);
    }
    const char* what = direction == KEMO_DIRECTION_INPUT ? "input" : "output";
    Rwbl* handle = NULL;
    int opened = api.openGenericAudioStream(&setup, src, dest, &r.block.rwbl, &handle);
    EXPECT(opened == 0, "device %d (%s): %s stream not opened", device, setup.name, what);
    if (opened != 0) return;
    EXPECT_INT(api.startStream(handle), 0);
    DWORD start = GetTickCount();
    int moved = 0;
    while (!moved && GetTickCount() - start < kWaitMs) {
        int32_t held = RingBuffer_GetReadAvailable(&r.block.rwbl.ring);
        /* Four buffers recorded, or four buffers taken for playing. */
        moved = direction == KEMO_DIRECTION_INPUT ? held >= 4 * 256 * 8 : held <= kBytes - 4 * 256 * 4;
        if (!moved) Sleep(5);
    }
    EXPECT(moved, "device %d (%s): no %s audio moved within %d ms", device, setup.name, what, kWaitMs);
    EXPECT_INT(api.streamActive(handle), 1);
    EXPECT_INT(api.abortStream(handle), 0);
    EXPECT_INT(api.streamActive(handle), 0);
    EXPECT_INT(api.closeAudioStream(handle), 0);
    EXPECT(hostBytesKept(&r), "device %d: the stream wrote into the host's bytes", device);
}

void checkPortAudioStreams(void) {
    dropVirtualDrivers();
    static GenericDeviceInfo info;
    EXPECT_INT(api.initialize(), 0);
    EXPECT_INT(api.getGenericDeviceInfo(&info), 0);
    int inputs = 0, outputs = 0;
    for (int d = 0; d < info.deviceCount && d < 32; ++d) {
        if (info.devices[d].maxInputChannels >= 2) {
            ++inputs;
            streamOneDevice(&info, d, KEMO_DIRECTION_INPUT);
        }
        if (info.devices[d].maxOutputChannels >= 2) {
            ++outputs;
            streamOneDevice(&info, d, KEMO_DIRECTION_OUTPUT);
        }
    }
    EXPECT(inputs > 0 && outputs > 0, "%d stereo input and %d stereo output devices", inputs, outputs);
    printf("    %d input and %d output devices streamed\n", inputs, outputs);
    EXPECT_INT(api.terminate(), 0);
}
