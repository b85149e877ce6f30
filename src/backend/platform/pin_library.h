// Keeps the library in memory for the rest of the process. Called whenever
// a call returns to the host while the back-end thread may still run in it
// (a stop that missed its deadline in a hung driver): a host that unloads
// the library after ASIO_Terminate then unmaps no code under that thread,
// and a later load of the library finds it as it was, stuck thread and all.
// On Windows the library's threads hold a reference to it themselves
// (thread.h), so there it does nothing.
#pragma once

namespace kemo::backend::platform {

void pinLibrary();

}  // namespace kemo::backend::platform
