// The back end that the shared behaviour table runs against: the virtual
// drivers, or PortAudio on a JACK server. Each test program provides one.
#pragma once

#include <portaudio.h>

namespace kemo::test {

class BackendTarget {
  public:
    virtual ~BackendTarget() = default;
    virtual const char* name() const = 0;
    // Starts the back end once (backend::initialize) and returns the device
    // to test with: at least 8 inputs and 8 outputs.
    virtual PaDeviceIndex start() = 0;
    // Called after each test, once the test has terminated what it started.
    virtual void finish() {}
};

BackendTarget& backendTarget();

}  // namespace kemo::test
