// The name of the JACK client that PortAudio's JACK host API opens as it
// starts: its streams' ports are NAME:in_0, NAME:out_0... PortAudio is
// linked into the library, so a host cannot name the client through
// PaJack_SetClientName; the environment variable KEMOASIO_JACK_CLIENT_NAME
// names it instead, read at every start of PortAudio. Unset, empty or
// longer than JACK allows: PortAudio's own name, "PortAudio".
#pragma once

namespace kemo::backend {

// Hands the name to PortAudio; called right before Pa_Initialize. Does
// nothing where PortAudio has no JACK host API.
void nameJackClient();

}  // namespace kemo::backend
