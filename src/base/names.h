// The texts that log lines print for back-end error codes and for the
// selection values. A value outside its table gives "Unknown" (or
// "Unknown error" for error codes).
#pragma once

namespace kemo::base {

const char* paErrorName(int code);
const char* directionName(int direction);
const char* chansName(int chans);
const char* srcName(int src);
const char* destName(int dest);

}  // namespace kemo::base
