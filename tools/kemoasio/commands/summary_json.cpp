/*
 * Turns peaks and the stop cause into JSON values and prints finished documents through the tool's
 * output functions.
 */
#include "commands/summary_json.h"

#include <cmath>

#include "base/tool_output.h"
#include "engine/stop_signal.h"

namespace kemoasio_tool {

nlohmann::json peaksJson(const double peak[2]) {
    nlohmann::json peaks = nlohmann::json::array();
    for (int c = 0; c < 2; ++c) {
        if (peak[c] <= 0) {
            peaks.push_back(nullptr);
            continue;
        }
        // A peak of 0.5 gives round(-60.2) / 10 = -6.0.
        const double db = std::round(200.0 * std::log10(peak[c])) / 10.0;
        // Full scale and a step below it both read 0, never -0.
        peaks.push_back(db > -0.05 ? 0.0 : db);
    }
    return peaks;
}

nlohmann::json stopJson(bool interrupted) { return interrupted ? nlohmann::json(stopCause()) : nlohmann::json(); }

void printDocument(const nlohmann::json& document) {
    // Invalid UTF-8 in a string becomes the replacement character; with the default handler dump
    // would throw instead.
    output("%s\n", document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
    flushOutput();
}

}  // namespace kemoasio_tool
