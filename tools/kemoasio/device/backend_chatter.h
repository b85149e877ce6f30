// libasound and libjack print their own errors and notes on stderr (a
// missing JACK server, ALSA's configuration probing) while the back end
// looks for devices. Unless --log asks for them, their hooks get handlers
// that drop the lines; the tool's own messages say what went wrong.
#pragma once

#include <string>

namespace kemoasio_tool {

void silenceBackendChatter();

// The name PortAudio's JACK host API gives its client (and so the prefix
// of the stream's ports, "NAME:in_0"), so that a person or a script can
// connect them. Takes effect when the library starts the back end.
void nameJackClient(const std::string& name);

}  // namespace kemoasio_tool
