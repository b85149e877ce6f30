// What the library does when the process ends without ASIO_Terminate.
#pragma once

namespace kemo::front {

// Called by every start of the back end; arranges the exit step once per
// process where the platform needs one.
void arrangeExitStep();

}  // namespace kemo::front
