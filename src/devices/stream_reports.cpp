#include "devices/stream_reports.h"

#include "base/log.h"
#include "backend/backend.h"

namespace kemo::devices {

void logBackendNotes(const char* exportName) noexcept {
    try {
        backend::takeNotes([exportName](const char* note) { log::write("%s: %s\n", exportName, note); });
    } catch (...) {
        // A note that cannot be handed on is lost; the call goes on.
    }
}

void showStats() noexcept {
    bool shown = false;
    try {
        for (const backend::StreamStats& s : backend::streamStats()) {
            if (s.gaps > 0) {
                log::write("ASIO_ShowStats: %s: %u dropout%s, %u frames lost since the stream was opened\n", s.device,
                           s.gaps, s.gaps == 1 ? "" : "s", s.framesLost);
                shown = true;
            }
            if (s.silentSeconds > 0) {
                log::write("ASIO_ShowStats: %s: no audio has come from the driver for %.1f s\n", s.device,
                           s.silentSeconds);
                shown = true;
            }
        }
    } catch (...) {
        // Without the figures there is nothing to show.
    }
    if (!shown) log::write("ASIO_ShowStats: Nothing to show at present\n");
}

}  // namespace kemo::devices
