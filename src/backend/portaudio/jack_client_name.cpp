#include "backend/portaudio/jack_client_name.h"

#if KEMOASIO_WITH_PA_JACK
#include <cstdlib>
#include <cstring>

#include <pa_jack.h>
#endif

namespace kemo::backend {

#if KEMOASIO_WITH_PA_JACK

void nameJackClient() {
    // PortAudio keeps the pointer, not the text: the name lives here until
    // the next start. JACK's names are shorter than this (64 bytes with the
    // terminator in JACK 2); a longer one is refused below.
    static char name[256];
    static const char kDefault[] = "PortAudio";
    const char* wanted = std::getenv("KEMOASIO_JACK_CLIENT_NAME");
    if (wanted == nullptr || wanted[0] == '\0' || std::strlen(wanted) >= sizeof name) {
        PaJack_SetClientName(kDefault);
        return;
    }
    std::memcpy(name, wanted, std::strlen(wanted) + 1);
    if (PaJack_SetClientName(name) != paNoError) PaJack_SetClientName(kDefault);
}

#else

void nameJackClient() {}

#endif

}  // namespace kemo::backend
