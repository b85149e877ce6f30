// The description file the driver serves: named by KEMOASIO_ASIO_DRIVERS in
// the environment of the process that loads the driver, in the JSON format
// of the library's in-process virtual drivers and read by the same parser.
#pragma once

#include <string>

#include "virtual_model/description.h"

namespace kemo::virtual_asio {

inline constexpr const char* kDescriptionVariable = "KEMOASIO_ASIO_DRIVERS";

// Reads the file the variable names. On failure returns false and says why
// in `problem` (no variable, unreadable file, or the parser's problem).
bool loadDescriptionFile(virtual_model::Description& out, std::string& problem);

}  // namespace kemo::virtual_asio
