#!/usr/bin/env bash
# Builds tests/platform/msvc/msvc_host.c as Visual C++ would: clang for
# i686-pc-windows-msvc and an x86 lld-link with link.exe's defaults, against
# KemoASIO.lib (the MSVC import library made from KemoASIO.def) and
# KemoASIORingBuffer.lib (the hosts' ring buffer library).
#   build_host.sh KemoASIO.lib KemoASIORingBuffer.lib OUT.exe
set -euo pipefail
lib=$1 ring=$2 exe=$3
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clang --target=i686-pc-windows-msvc -O1 -Wall -Wextra -Werror -ffreestanding -fno-stack-protector \
  -I "$root/include" -c "$here/msvc_host.c" -o "$work/msvc_host.obj"
# kernel32's import library, MSVC style too, for the three calls the host makes.
printf 'LIBRARY kernel32.dll\nEXPORTS\nGetStdHandle@4\nWriteFile@20\nExitProcess@4\n' >"$work/kernel32.def"
llvm-dlltool -m i386 -k -d "$work/kernel32.def" -l "$work/kernel32.lib"
lld-link /nologo /machine:x86 /subsystem:console /entry:start /nodefaultlib \
  "/out:$exe" "$work/msvc_host.obj" "$lib" "$ring" "$work/kernel32.lib"
