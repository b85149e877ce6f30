// libasound and libjack print their own errors and notes on stderr (a
// missing JACK server, ALSA's configuration probing) while the back end
// looks for devices. Unless --log asks for them, their hooks get handlers
// that drop the lines; the tool's own messages say what went wrong.
#pragma once

namespace kemoasio_tool {

void silenceBackendChatter();

}  // namespace kemoasio_tool
