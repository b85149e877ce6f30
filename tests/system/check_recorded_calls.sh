#!/usr/bin/env bash
# Fails unless the functions named after the library are exactly the
# PortAudio functions (Pa_*, PaJack_*, PaAsio_*) that the library's objects
# call, so the thread test's wrappers see every PortAudio call it makes.
#   check_recorded_calls.sh <nm> <libkemo_core.a> <function>...
set -euo pipefail
nm=$1 library=$2; shift 2
called=$("$nm" -u "$library" | awk '{ print $NF }' | grep -E '^Pa(Jack|Asio)?_' | sort -u)
listed=$(printf '%s\n' "$@" | sort -u)
if [ "$called" != "$listed" ]; then
  echo "the recorded functions differ from those the library calls (< called, > recorded):"
  diff <(echo "$called") <(echo "$listed") || true
  exit 1
fi
echo "every PortAudio function the library calls is recorded: $(echo $called)"
