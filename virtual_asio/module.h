// What the DLL as a whole keeps: its own module handle (for its path) and
// the count of objects and locks that keeps it loaded.
#pragma once

#include <windows.h>

namespace kemo::virtual_asio {

HMODULE moduleHandle();
void moduleAddRef();
void moduleRelease();

}  // namespace kemo::virtual_asio
