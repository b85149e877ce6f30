#!/usr/bin/env bash
# The 32-bit and the 64-bit virtual ASIO driver registered side by side in
# one 64-bit Wine prefix, as on 64-bit Windows: the 32-bit one from the Fast
# Track Ultra preset by the 32-bit regsvr32, the 64-bit one from the
# Traveler preset (no device name in common) by the 64-bit regsvr32. Each flavour's kemoasio.exe (beside its
# flavour's ASIO DLL) must see exactly its own driver's devices; with either
# driver unregistered, the other must still serve its hosts unchanged and
# the unregistered one's hosts see no device. Wine's prefix (win64) comes
# from the caller.
#   drivers_side_by_side.sh X86_BUILD_DIR X64_BUILD_DIR PRESETS_DIR
set -euo pipefail
x86=$(cd "$1" && pwd) x64=$(cd "$2" && pwd) presets=$(cd "$3" && pwd)
work=$(mktemp -d)
fail() { echo "drivers side by side: $*"; exit 1; }
unset KEMOASIO_ASIO_DRIVERS KEMOASIO_VIRTUAL_DRIVERS

# Each flavour's regsvr32 (64-bit Windows keeps the 32-bit one in SysWOW64),
# driver, description file and the name of its one device.
declare -A regsvr32=([x86]='C:\windows\syswow64\regsvr32.exe' [x64]='C:\windows\system32\regsvr32.exe')
declare -A description=([x86]=ftu.json [x64]=traveler.json)
declare -A device=([x86]="M-Audio USB 2.0 ASIO" [x64]="MOTU Audio ASIO")
declare -A driver=([x86]=$x86/kemoasio-asio/virtual_asio/KemoVirtualASIO.dll
                   [x64]=$x64/kemoasio-asio/virtual_asio/KemoVirtualASIO.dll)
for arch in x86 x64; do
  build=${!arch}
  mkdir -p "$work/$arch"
  cp "$build/kemoasio-asio/src/KemoASIO.dll" "$build/kemoasio-tool/tools/kemoasio/kemoasio.exe" "$work/$arch/"
done
# Wine's helper processes inherit and outlive the output of what started
# them: everything Wine prints goes to files.
regsvr() {  # regsvr ARCH ARGS...: the flavour's regsvr32 on its driver
  local arch=$1; shift
  wine "${regsvr32[$arch]}" /s "$@" "$(winepath -w "${driver[$arch]}")" >"$work/regsvr32.txt" 2>&1 </dev/null ||
    { cat "$work/regsvr32.txt"; fail "regsvr32 $* on the $arch driver failed"; }
}
register() { regsvr "$1" "/i:$(winepath -w "$presets/${description[$1]}")"; }
unregister() { regsvr "$1" /u /i; }
trap 'for a in x86 x64; do unregister "$a" 2>/dev/null || true; done; rm -rf "$work"' EXIT
devices() {  # devices ARCH: the flavour's tool lists the ASIO devices into $work/ARCH.txt
  (cd "$work/$1" && wine kemoasio.exe devices >"$work/$1.txt" 2>&1 </dev/null) ||
    { cat "$work/$1.txt"; fail "kemoasio.exe devices ($1) failed"; }
}
# The flavour's host sees its own driver's devices and none of the other's.
sees_own() {
  local arch=$1 other=$2
  devices "$arch"
  grep -q "^Device [0-9]*: ${device[$arch]} (" "$work/$arch.txt" ||
    { cat "$work/$arch.txt"; fail "$3: an $arch host does not find its driver"; }
  ! grep -q "${device[$other]}" "$work/$arch.txt" || { cat "$work/$arch.txt"; fail "$3: an $arch host sees the $other driver"; }
}
sees_none() {
  devices "$1"
  ! grep -qe "${device[x86]}" -e "${device[x64]}" "$work/$1.txt" ||
    { cat "$work/$1.txt"; fail "$2: an $1 host still finds a driver"; }
}

register x86
register x64
sees_own x86 x64 "both registered"
sees_own x64 x86 "both registered"
unregister x86
sees_own x64 x86 "the 32-bit driver unregistered"
sees_none x86 "the 32-bit driver unregistered"
register x86
unregister x64
sees_own x86 x64 "the 64-bit driver unregistered"
sees_none x64 "the 64-bit driver unregistered"
echo "drivers side by side: each host finds its own driver; unregistering one leaves the other working"
