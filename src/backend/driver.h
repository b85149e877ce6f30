// One audio driver behind the back end: a table of operations, filled by
// field name, one folder per driver (portaudio/, virtual/).
//
// The dispatcher (backend.cpp) checks once what is the same for every
// driver, so a driver checks none of it again:
// - it counts the starts itself and calls `initialize` only for the first
//   start and `terminate(true)` only for the last terminate, so a driver
//   never sees nested starts; every other operation is called only while
//   the driver is started;
// - a stream handle passed to a driver is one of its open streams;
// - the channel-name calls name a device of the driver, one of its channels
//   and a place for the name;
// - an open request has been checked (open_request.h) and names a callback.
// It also holds each stream's gate (gated_callback.h): shut before it asks
// the driver to abort or close the stream, and before the last terminate.
#pragma once

#include <memory>

#include <portaudio.h>

#include "backend/gated_callback.h"
#include "backend/open_request.h"

namespace kemo::backend {

struct Driver {
    // Starts the driver. On failure the driver is not started.
    PaError (*initialize)();
    // Each terminate of the back end; `last` is set for the one that stops
    // it, which must close every stream still open. The driver counts as
    // stopped after `terminate(true)` whatever it returns.
    PaError (*terminate)(bool last);
    PaDeviceIndex (*deviceCount)();
    // nullptr for an index outside the device list.
    const PaDeviceInfo* (*deviceInfo)(PaDeviceIndex device);
    PaError (*inputChannelName)(PaDeviceIndex device, int channel, const char** name);
    PaError (*outputChannelName)(PaDeviceIndex device, int channel, const char** name);
    // Opens a stream; on success writes the driver's handle to *stream. Each
    // buffer of the stream is handed to GatedCallback::call with `callback`,
    // told at open the size of an output frame (setOutputFrameBytes). The
    // driver owns `callback` from this call on, whatever it answers, and
    // keeps it as long as it may still call it.
    PaError (*openStream)(const OpenRequest& request, std::unique_ptr<GatedCallback> callback, PaStream** stream);
    PaError (*startStream)(PaStream* stream);
    PaError (*abortStream)(PaStream* stream);
    // The dispatcher drops the handle whatever this answers.
    PaError (*closeStream)(PaStream* stream);
    PaError (*isStreamActive)(PaStream* stream);
    PaError (*isStreamStopped)(PaStream* stream);
};

// The drivers, each defined in its own folder.
extern const Driver portaudioDriver;  // portaudio/portaudio_driver.cpp
extern const Driver virtualDriver;    // virtual/virtual_driver.cpp

// The description file the virtual drivers would serve: the one that
// KEMOASIO_VIRTUAL_DRIVERS names, or nullptr when it is unset or empty (the
// back end then runs on PortAudio). Read afresh at each call.
// Defined in virtual/virtual_driver.cpp.
const char* virtualDescriptionFile();

}  // namespace kemo::backend
