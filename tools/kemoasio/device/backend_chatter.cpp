/*
 * Installs empty callbacks in the ALSA and JACK client libraries, as far as the build has them,
 * and passes a JACK client name on through the environment.
 */
#include "device/backend_chatter.h"

#include "base/platform.h"

#if KEMOASIO_TOOL_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif
#if KEMOASIO_TOOL_HAVE_JACK
#include <jack/jack.h>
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

// The handlers apply from this call on, so lines that the libraries print earlier still reach
// stderr.
void silenceBackendChatter() {
#if KEMOASIO_TOOL_HAVE_ALSA
    snd_lib_error_set_handler(dropAlsaLine);
#endif
#if KEMOASIO_TOOL_HAVE_JACK
    jack_set_error_function(dropJackLine);
    jack_set_info_function(dropJackLine);
#endif
}

void nameJackClient(const std::string& name) {
    // PortAudio is inside the library: the library hands the name on.
    setEnvironment("KEMOASIO_JACK_CLIENT_NAME", name);
}

}  // namespace kemoasio_tool
