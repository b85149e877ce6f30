#!/usr/bin/env bash
# Registers the virtual ASIO driver as an installer would, with
# regsvr32 /i:PATH and without KEMOASIO_ASIO_DRIVERS, then runs a program
# without the variable either: a host started from the Start menu. The
# driver instances it loads serve the file the registration remembers.
#   on_installed.sh <KemoVirtualASIO.dll> <description.json> <wine> <program> [args...]
set -euo pipefail
dll=$1 description=$2 wine=$3; shift 3
path=$(winepath -w "$description")
unset KEMOASIO_ASIO_DRIVERS KEMOASIO_VIRTUAL_DRIVERS
# Wine's helper processes outlive the program and hold its output (see
# on_preset.sh): Wine writes to a file.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! "$wine" regsvr32 /s "/i:$path" "$dll" >"$log" 2>&1 </dev/null; then
  cat "$log"
  echo "on_installed.sh: regsvr32 /i:$path $dll failed"
  exit 1
fi
status=0
"$wine" "$@" >"$log" 2>&1 </dev/null || status=$?
cat "$log"
exit $status
