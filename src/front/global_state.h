// Library-wide state that the exports share. Everything is zero at load;
// the tables live with the components that own them.
#pragma once
#include <cstdint>

namespace kemo {

// Which device table the stream operations consult.
enum class ApiMode : int32_t { Kemo = 0, Asio = 1 };

// 1 after a successful ASIO_Initialize until ASIO_Terminate; read only by those two.
extern int initialized;
// Set by ASIO_Initialize and by each open call; read by the stream operations.
extern ApiMode apiMode;

}  // namespace kemo
