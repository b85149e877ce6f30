#!/usr/bin/env bash
# Fails unless KemoVirtualASIO.dll exports exactly the five functions of an
# in-process COM server (with DllInstall, for regsvr32 /i:PATH) by their
# undecorated names, and imports only from DLLs that every Windows system has.
#   check_driver_tables.sh <objdump> <KemoVirtualASIO.dll>
set -euo pipefail
objdump=$1 dll=$2
dump=$("$objdump" -p "$dll")
expected="DllCanUnloadNow
DllGetClassObject
DllInstall
DllRegisterServer
DllUnregisterServer"
actual=$(awk '
  /^\[Ordinal\/Name Pointer\] Table/ { inside = 1; next }
  inside && /^[[:space:]]*\[/ { print $NF; next }
  inside { inside = 0 }' <<<"$dump")
status=0
if [ "$actual" != "$expected" ]; then
  echo "exports differ (expected, actual):"; diff <(echo "$expected") <(echo "$actual") || true
  status=1
fi
allowed=" kernel32.dll msvcrt.dll user32.dll advapi32.dll ole32.dll oleaut32.dll "
imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
for name in $imports; do
  lower=$(tr '[:upper:]' '[:lower:]' <<<"$name")
  if [[ "$allowed" != *" $lower "* ]]; then echo "imports from $name"; status=1; fi
done
if [ $status = 0 ]; then echo "exports: the five COM server functions; imports: $(echo $imports)"; fi
exit $status
