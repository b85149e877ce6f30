// What the back end saw happen to the streams on its own (driver resets,
// stalls, dropouts), logged on the host's thread inside its calls.
#pragma once

namespace kemo::devices {

// Logs every note the back end has gathered as "<exportName>: <note>";
// called first by each export that logs. Never throws; without logging the
// notes are dropped all the same, so none is logged late.
void logBackendNotes(const char* exportName) noexcept;

// ASIO_ShowStats: a line for each open stream with dropouts or a stall, or
// "ASIO_ShowStats: Nothing to show at present" when there is none.
void showStats() noexcept;

}  // namespace kemo::devices
