#!/usr/bin/env bash
# Fails unless the shared library defines exactly the fourteen ASIO_* functions,
# or, given the names, exactly those.
#   check_exports.sh <library> [<name>...]
set -euo pipefail
library=$1; shift
expected="ASIO_AbortStream
ASIO_CloseAudioStream
ASIO_FindKemoDevice
ASIO_FlushStream
ASIO_GetGenericDeviceInfo
ASIO_Initialize
ASIO_OpenGenericAudioStream
ASIO_OpenKemoAudioStream
ASIO_SetLogging
ASIO_ShowStats
ASIO_StartStream
ASIO_StreamActive
ASIO_Terminate
ASIO_Version"
if [ $# -gt 0 ]; then expected=$(printf '%s\n' "$@" | sort); fi
actual=$(nm -D --defined-only "$library" | awk '{print $NF}' | sed 's/@.*//' | sort -u)
if [ "$actual" != "$expected" ]; then
  echo "exported symbols differ:"; diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "exactly the $(wc -l <<<"$expected") expected exports"
