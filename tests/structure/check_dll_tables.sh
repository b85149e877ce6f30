#!/usr/bin/env bash
# Fails unless the DLL exports exactly the fourteen functions under their
# undecorated names with ordinals 1..14 in name order, and imports only from
# DLLs that every Windows system has, and not msvcrt's _assert.
#   check_dll_tables.sh <objdump> <KemoASIO.dll>
set -euo pipefail
objdump=$1 dll=$2
dump=$("$objdump" -p "$dll")

expected="1 ASIO_AbortStream
2 ASIO_CloseAudioStream
3 ASIO_FindKemoDevice
4 ASIO_FlushStream
5 ASIO_GetGenericDeviceInfo
6 ASIO_Initialize
7 ASIO_OpenGenericAudioStream
8 ASIO_OpenKemoAudioStream
9 ASIO_SetLogging
10 ASIO_ShowStats
11 ASIO_StartStream
12 ASIO_StreamActive
13 ASIO_Terminate
14 ASIO_Version"

status=0
base=$(sed -n 's/^Export Address Table -- Ordinal Base \([0-9]*\).*/\1/p' <<<"$dump")
# "[   i] Name" lines: i is the ordinal less the base.
actual=$(awk -v base="${base:-0}" '
  /^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
  inside && /^[[:space:]]*\[/ { gsub(/[][]/, " "); print $1 + base, $2; next }
  inside { inside = 0 }' <<<"$dump")
if [ "$actual" != "$expected" ]; then
  echo "exports differ (expected, actual):"; diff <(echo "$expected") <(echo "$actual") || true
  status=1
fi
functions=$(sed -n 's/^[[:space:]]*Export Address Table[[:space:]]*\([0-9a-fA-F]*\)$/\1/p' <<<"$dump" | head -n 1)
if [ "$((16#${functions:-0}))" != 14 ]; then
  echo "the export address table has $((16#${functions:-0})) entries, not 14"; status=1
fi

# System DLLs only: no libgcc, libstdc++, libwinpthread or portaudio DLL.
allowed=" kernel32.dll msvcrt.dll user32.dll advapi32.dll ole32.dll oleaut32.dll winmm.dll dsound.dll shell32.dll gdi32.dll setupapi.dll "
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
for name in $imports; do
  lower=$(tr '[:upper:]' '[:lower:]' <<<"$name")
  if [[ "$allowed" != *" $lower "* ]]; then echo "imports from $name"; status=1; fi
done

# No assertion can end the host's process: PortAudio is built with NDEBUG
# and the library has none of its own, so msvcrt's _assert is not imported.
if grep -qE '^[[:space:]]+[0-9a-fA-F]+[[:space:]]+[0-9]+[[:space:]]+_assert$' <<<"$dump"; then
  echo "imports _assert: an assertion can abort the host"; status=1
fi

if [ $status = 0 ]; then
  echo "exports: the fourteen functions, ordinals 1..14; imports: $(echo $imports)"
fi
exit $status
