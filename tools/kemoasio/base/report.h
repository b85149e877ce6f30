// Lines about a run (progress, summaries, notes) go to stderr, so that
// stdout carries only what a command produces: the audio of 'record -o -',
// the listing of 'devices', the results of 'loopback'. -q silences them;
// errors are printed whatever -q says.
#pragma once

#include <cstdio>

namespace kemoasio_tool {

void setQuiet(bool quiet);
bool quiet();

// printf to stderr, unless -q.
[[gnu::format(printf, 1, 2)]] void report(const char* format, ...);

}  // namespace kemoasio_tool
