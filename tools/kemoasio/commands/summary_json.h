// The pieces of the JSON documents that the commands print with --json on
// the tool's own output (stdout), one document at the end of a run.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace kemoasio_tool {

// A pair's whole-run peaks in dBFS, to 0.1 dB as the summary lines show
// them; null for a channel that stayed silent (-inf is no JSON number).
nlohmann::json peaksJson(const double peak[2]);

// What stopped a run early ("SIGINT", ...), null when it ran to its end.
nlohmann::json stopJson(bool interrupted);

// Prints the document on the tool's output and flushes it.
void printDocument(const nlohmann::json& document);

}  // namespace kemoasio_tool
