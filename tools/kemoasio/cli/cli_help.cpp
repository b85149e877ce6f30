#include "cli/cli_help.h"

#include <algorithm>
#include <cstdint>

namespace kemoasio_tool {

CLI::Validator oneOf(const std::vector<std::string>& names, const std::string& what) {
    std::string list;   // for the message: "a, b, c"
    std::string brace;  // for the help: "{a,b,c}"
    for (const auto& n : names) {
        list += (list.empty() ? "" : ", ") + n;
        brace += (brace.empty() ? "" : ",") + n;
    }
    return CLI::Validator(
        [names, what, list](std::string& value) -> std::string {
            if (std::find(names.begin(), names.end(), value) != names.end()) return {};
            return "unknown " + what + " '" + value + "' (" + what + "s: " + list + ")";
        },
        "{" + brace + "}");
}

std::string helpFooter() {
    return "Environment:\n"
           "  KEMOASIO_VIRTUAL_DRIVERS=FILE   without --virtual, run on the virtual drivers of that description\n"
           "\n"
           "Exit status:\n"
           "  0    done, also when Ctrl-C (SIGINT) ended a recording or a playback cleanly\n"
           "  1    a failure while working (device, file, stream)\n"
           "  2    a command line that cannot be carried out\n"
           "  129  SIGHUP (the terminal closed, the connection dropped) ended the run cleanly, as SIGTERM does\n"
           "  130  a second Ctrl-C ended the tool at once (143 for a second SIGTERM, 129 for a second SIGHUP)\n"
           "  141  stdout was closed before the end (a broken pipe, as '| head' makes)\n"
           "  143  SIGTERM ended the run cleanly (files are finished, as with Ctrl-C)\n";
}

namespace {

size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string nearestName(const std::string& typed, const std::vector<std::string>& names) {
    // A name that begins with what was typed, or that it begins with (one
    // letter too many), comes first: the nearest of those by edit distance.
    // Only then the nearest name at all, at most two edits away.
    std::string best;
    size_t bestDistance = SIZE_MAX;
    for (const auto& n : names) {
        const bool prefix = !typed.empty() && (n.rfind(typed, 0) == 0 || typed.rfind(n, 0) == 0);
        const size_t d = editDistance(typed, n);
        if (prefix && d < bestDistance) {
            best = n;
            bestDistance = d;
        }
    }
    if (!best.empty()) return best;
    bestDistance = 3;  // more than two edits away is no typo
    for (const auto& n : names)
        if (const size_t d = editDistance(typed, n); d < bestDistance) {
            best = n;
            bestDistance = d;
        }
    return best;
}

}  // namespace kemoasio_tool
