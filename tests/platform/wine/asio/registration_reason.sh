#!/usr/bin/env bash
# regsvr32 KemoVirtualASIO.dll without KEMOASIO_ASIO_DRIVERS and without
# /i:PATH: the registration is refused and says why on regsvr32's console.
#   registration_reason.sh <KemoVirtualASIO.dll> <wine>
set -euo pipefail
dll=$1 wine=$2
unset KEMOASIO_ASIO_DRIVERS
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
"$wine" regsvr32 "$dll" >"$log" 2>&1 </dev/null || status=$?
cat "$log"
if [ $status = 0 ]; then echo "registration_reason.sh: regsvr32 succeeded without a description file"; exit 1; fi
grep -q "registration refused: KEMOASIO_ASIO_DRIVERS is not set" "$log" || {
  echo "registration_reason.sh: no reason in regsvr32's output"; exit 1; }
echo "registration_reason.sh: refused (regsvr32 exit $status), with its reason"
