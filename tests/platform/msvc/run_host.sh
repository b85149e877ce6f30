#!/usr/bin/env bash
# Runs DIR/msvc_host.exe under Wine, with the KemoASIO.dll found next to it,
# on the virtual Fast Track Ultra (PRESETS/ftu.json); fails unless every
# step of the host passed. Wine's prefix and settings come from the caller.
#   run_host.sh DIR PRESETS
set -euo pipefail
dir=$1 presets=$2
KEMOASIO_VIRTUAL_DRIVERS=$(winepath -w "$presets/ftu.json" 2>/dev/null)
export KEMOASIO_VIRTUAL_DRIVERS
(cd "$dir" && wine msvc_host.exe) | tee "$dir/msvc_host.txt"
grep -q "^ok   KemoASIORingBuffer.lib carries bytes" "$dir/msvc_host.txt"
