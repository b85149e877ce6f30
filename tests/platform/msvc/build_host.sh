#!/usr/bin/env bash
# Builds tests/platform/msvc/msvc_host.c as Visual C++ would for the flavour
# (x86, the default, or x64; scripts/windows-flavours.sh): clang for the
# flavour's MSVC target and lld-link with link.exe's defaults, against
# KemoASIO.lib (the MSVC import library made from KemoASIO.def) and
# KemoASIORingBuffer.lib (the hosts' ring buffer library), both of that flavour.
#   build_host.sh KemoASIO.lib KemoASIORingBuffer.lib OUT.exe [x86|x64]
set -euo pipefail
lib=$1 ring=$2 exe=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
. "$root/scripts/windows-flavours.sh"
windows_flavour "${4:-x86}"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clang --target="$win_msvc_target" -O1 -Wall -Wextra -Werror -ffreestanding -fno-stack-protector \
  -I "$root/include" -c "$here/msvc_host.c" -o "$work/msvc_host.obj"
# kernel32's import library, MSVC style too, for the three calls the host
# makes; x86 names carry their stdcall argument bytes, x64 names none.
if [ "$win_bits" = 32 ]; then
  printf 'LIBRARY kernel32.dll\nEXPORTS\nGetStdHandle@4\nWriteFile@20\nExitProcess@4\n' >"$work/kernel32.def"
else
  printf 'LIBRARY kernel32.dll\nEXPORTS\nGetStdHandle\nWriteFile\nExitProcess\n' >"$work/kernel32.def"
fi
llvm-dlltool -m "$win_dlltool_machine" -k -d "$work/kernel32.def" -l "$work/kernel32.lib"
lld-link /nologo "/machine:$win_lld_machine" /subsystem:console /entry:start /nodefaultlib \
  "/out:$exe" "$work/msvc_host.obj" "$lib" "$ring" "$work/kernel32.lib"
