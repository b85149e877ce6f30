#!/usr/bin/env bash
# Registers the virtual ASIO driver from a description file, as a user
# does on Windows (regsvr32, with KEMOASIO_ASIO_DRIVERS naming the file),
# then runs a program with the same variable set, so that the driver
# instances it loads serve that file's devices.
#   on_preset.sh <KemoVirtualASIO.dll> <description.json> <wine> <program> [args...]
set -euo pipefail
dll=$1 description=$2 wine=$3; shift 3
KEMOASIO_ASIO_DRIVERS=$(winepath -w "$description")
export KEMOASIO_ASIO_DRIVERS
# The library's in-process virtual drivers stay off: the ASIO path runs.
unset KEMOASIO_VIRTUAL_DRIVERS
# Wine starts helper processes (services, device hosts) on demand, and they
# inherit the output of the program that caused them and outlive it; CTest
# would wait for them while they hold its pipe. So Wine writes to a file.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! "$wine" regsvr32 /s "$dll" >"$log" 2>&1 </dev/null; then
  cat "$log"
  echo "on_preset.sh: regsvr32 $dll failed for $description"
  exit 1
fi
status=0
"$wine" "$@" >"$log" 2>&1 </dev/null || status=$?
cat "$log"
exit $status
