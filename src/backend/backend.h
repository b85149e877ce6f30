// The library's only door to audio. Every call keeps the meaning and the
// PortAudio error codes of the PortAudio call it is named after; which
// driver answers (PortAudio, or the virtual drivers when the environment
// variable KEMOASIO_VIRTUAL_DRIVERS names a description file) is decided
// each time the back end starts and is invisible above this layer.
//
// What callers have checked: nothing. The back end checks every call: the
// state (paNotInitialized before initialize), stream handles (null or
// closed: paBadStreamPtr), device indices (paInvalidDevice), channel
// counts and selectors (paInvalidChannelCount).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <portaudio.h>

namespace kemo::backend {

// How long a caller waits for the back-end thread: for a stop (abort, close,
// terminate) to return, and for any other call to begin.
inline constexpr double kStopDeadlineSeconds = 2.0;

// Field for field the layout of PortAudio's PaAsioStreamInfo (pa_asio.h), so
// a PortAudio built with the ASIO host API takes it as it is. Drivers without
// that host API honour the selectors themselves.
struct AsioStreamInfo {
    unsigned long size;           // sizeof(AsioStreamInfo)
    PaHostApiTypeId hostApiType;  // paASIO
    unsigned long version;        // 1
    unsigned long flags;          // kAsioUseChannelSelectors
    int* channelSelectors;        // channelCount 0-based device channels
};
inline constexpr unsigned long kAsioUseChannelSelectors = 0x01;  // paAsioUseChannelSelectors
inline constexpr unsigned long kAsioStreamInfoVersion = 1;

// Starts are counted; each needs one terminate. The last terminate closes
// every stream still open. The first start chooses the driver: the virtual
// drivers when KEMOASIO_VIRTUAL_DRIVERS names a description file, PortAudio
// otherwise. A description that cannot be read or understood fails the
// start with paUnanticipatedHostError after one log line
// ("ASIO_Initialize: Error in virtual driver description <file>: <field>: <what is wrong>").
// A start on PortAudio fails with paTimedOut, after waiting for it at most
// two seconds, while a stop of the last start that missed its deadline has
// still not returned.
//
// The calls may come from any thread, one at a time. The PortAudio driver
// makes every PortAudio call on a thread of its own (the back-end thread),
// started by the first start and ended after the last terminate; abort,
// close and terminate wait for it at most two seconds and then answer
// paTimedOut while the stop goes on there, and until it has returned the
// other calls answer paTimedOut within the same time.
PaError initialize();
PaError terminate();

// The process is ending without a terminate (a return from main, or exit()
// on any thread): every open stream's gate is shut, so that from the moment
// this returns no stream's callback is called again, whatever the drivers'
// threads still do until the process is gone. Waits only for a callback
// pass in progress; no thread is stopped or joined, and a stop still
// running on the back-end thread is left to run. The caller holds the
// library's one-call-at-a-time rule.
void shutAllStreams();

// Device count, or a negative error code (paNotInitialized before initialize).
PaDeviceIndex deviceCount();
// nullptr for an index outside the device list or before initialize.
const PaDeviceInfo* deviceInfo(PaDeviceIndex device);

// Channel names, at most 31 characters, owned by the back end and valid
// until it terminates. On error *name is left untouched.
PaError inputChannelName(PaDeviceIndex device, int channel, const char** name);
PaError outputChannelName(PaDeviceIndex device, int channel, const char** name);

// As Pa_OpenStream. Each side's hostApiSpecificStreamInfo, when not null,
// is an AsioStreamInfo whose selectors name the device channels of the
// side's channelCount stream channels. The callback receives compact
// interleaved buffers of exactly those channels.
PaError openStream(PaStream** stream, const PaStreamParameters* input, const PaStreamParameters* output,
                   double sampleRate, unsigned long framesPerBuffer, PaStreamFlags flags, PaStreamCallback* callback,
                   void* userData);
PaError startStream(PaStream* stream);
// Once abort or close has returned, the callback is never called again for that stream.
PaError abortStream(PaStream* stream);
PaError closeStream(PaStream* stream);
// 1 running, 0 not, negative error.
PaError isStreamActive(PaStream* stream);
// 1 stopped, 0 running, negative error.
PaError isStreamStopped(PaStream* stream);

// ---- What the streams went through, as the host's calls see it.
//
// A started stream whose callback has not run for stallSeconds (1 s, or 8
// of its buffers when they are longer) is stalled: isStreamActive answers 0
// for it until its callback runs again. The back end sees the callback's
// passes only when it is called and infers when the last one came from the
// stream's pace (backend.cpp, lastPassTime), so a stall shows at the first
// call after that time, or up to a quarter of it later. Gaps in its buffers (DropoutCounter) are counted as they come.

double stallSeconds(double sampleRate, unsigned long framesPerBuffer);

// Host thread: looks at every open stream (a stall begun or ended, new
// gaps) and hands every note of the back end to `deliver`, oldest first:
// lines such as "M-Audio USB 2.0 ASIO: 2 dropouts, 512 frames lost".
void takeNotes(const std::function<void(const char* note)>& deliver);

struct StreamStats {
    const char* device;        // the name of the device the stream runs on
    std::uint32_t gaps;        // dropouts since the stream was opened
    std::uint32_t framesLost;  // frames lost in them
    double silentSeconds;      // stalled: how long no callback has come; else 0
};
// Host thread: every open stream's figures, in the order they were opened.
std::vector<StreamStats> streamStats();

}  // namespace kemo::backend
