// What the virtual drivers keep while started: the description they serve,
// the device records they hand out and the open streams. Shared by the
// driver's operations (virtual_driver.cpp) and the manual clock
// (virtual_clock.cpp), always under `lock`.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include <portaudio.h>

#include "virtual_model/description.h"
#include "backend/virtual/virtual_stream.h"

namespace kemo::backend {

struct VirtualDriverState {
    // Recursive: on the manual clock a callback runs under it and may call
    // the back end.
    std::recursive_mutex lock;
    bool started = false;
    virtual_model::Description description;
    std::vector<PaDeviceInfo> infos;
    std::vector<std::unique_ptr<VirtualStream>> streams;
};

VirtualDriverState& virtualDriverState();

}  // namespace kemo::backend
