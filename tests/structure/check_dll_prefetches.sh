#!/usr/bin/env bash
# Fails unless the DLL's audio code (namespace kemo::audio) holds prefetch
# instructions. The transfer callback asks for the lines a pass will touch
# before it touches them; built for a target without a prefetch
# instruction (the i686 default), a plain compiler hint compiles to
# nothing, and the callback then meets every cold line in turn.
#   check_dll_prefetches.sh <objdump> <KemoASIO.dll>
set -euo pipefail
objdump=$1 dll=$2
count=$("$objdump" -d --no-show-raw-insn "$dll" | awk '
  /^[0-9a-f]+ <.*>:$/ { audio = index($0, "4kemo5audio") > 0; next }
  audio && /^[[:space:]]*[0-9a-f]+:[[:space:]]+prefetch/ { n++ }
  END { print n + 0 }')
if [ "$count" = 0 ]; then
  echo "no prefetch instruction in the audio code of $dll: its prefetches compiled to nothing"
  exit 1
fi
echo "prefetch instructions in the audio code: $count"
