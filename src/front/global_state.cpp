/*
 * Gives the shared variables their load values, both 0 as numbers.
 */
#include "front/global_state.h"

namespace kemo {

int initialized = 0;
ApiMode apiMode = ApiMode::Kemo;

}  // namespace kemo
