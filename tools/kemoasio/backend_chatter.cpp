/*
 * Replaces the message hooks of ALSA and JACK with handlers that do nothing, and sets the name
 * PortAudio gives its JACK client. Each part is compiled only where its library is present, and
 * otherwise does nothing.
 */
#include "backend_chatter.h"

#if KEMOASIO_TOOL_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif
#if KEMOASIO_TOOL_HAVE_JACK
#include <jack/jack.h>
#endif
#if KEMOASIO_TOOL_HAVE_PA_JACK
#include <pa_jack.h>
#endif

namespace kemoasio_tool {
namespace {

#if KEMOASIO_TOOL_HAVE_ALSA
extern "C" void dropAlsaLine(const char*, int, const char*, int, const char*, ...) {}
#endif
#if KEMOASIO_TOOL_HAVE_JACK
extern "C" void dropJackLine(const char*) {}
#endif

}  // namespace

void silenceBackendChatter() {
#if KEMOASIO_TOOL_HAVE_ALSA
    snd_lib_error_set_handler(dropAlsaLine);
#endif
#if KEMOASIO_TOOL_HAVE_JACK
    jack_set_error_function(dropJackLine);
    jack_set_info_function(dropJackLine);
#endif
}

// Must run before PortAudio is initialized, or the name has no effect.
void nameJackClient(const std::string& name) {
#if KEMOASIO_TOOL_HAVE_PA_JACK
    // PortAudio keeps the pointer: the string must outlive the back end.
    static std::string kept;
    // Assigning may move the buffer, so the pointer is handed over again after each change.
    kept = name;
    PaJack_SetClientName(kept.c_str());
#else
    (void)name;
#endif
}

}  // namespace kemoasio_tool
