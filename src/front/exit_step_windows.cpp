// On Windows, ExitProcess ends every other thread of the process before any
// library hears of the exit, so once the process ends no callback can run
// and no thread of the library is left to stop; a step of the library's own
// at that point would wait for threads already gone (a callback pass cut
// short never ends). Nothing of the library that its threads use is
// destroyed before then either.
#include "front/exit_step.h"

namespace kemo::front {

void arrangeExitStep() {}

}  // namespace kemo::front
