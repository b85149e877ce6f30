#!/usr/bin/env bash
# Unpacks the Windows release archive into an empty folder and uses it as a
# host developer would: every listed file is there, each DLL is stripped and
# points to its debug file, which holds the debug information, and the
# packaged host runs under Wine from the unpacked folder on each DLL, on the
# packaged presets. Wine's prefix and settings come from the caller.
#   unpack_and_run.sh KemoASIO-<version>-win32.zip x86
#   unpack_and_run.sh KemoASIO-<version>-win64.zip x64
set -euo pipefail
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
. "$root/scripts/windows-flavours.sh"
windows_flavour "$2"
objdump=$win_triple-objdump
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && unzip -q "$zip")
top=$(find "$work" -mindepth 1 -maxdepth 1 -type d)
[ "$(basename "$top.zip")" = "$(basename "$zip")" ] || { echo "package: the archive's folder $(basename "$top") is not named after it"; exit 1; }
fail() { echo "package: $*"; exit 1; }
for f in README-Windows.txt lib/KemoASIO.lib lib/libKemoASIO.dll.a lib/KemoASIO.def lib/libKemoASIORingBuffer.a lib/KemoASIORingBuffer.lib \
         include/KemoASIO.h include/KemoASIO_RingBuffer.h share/virtual-drivers/README.md \
         share/virtual-drivers/ftu.json examples/msvc_host.c examples/msvc_host.exe \
         bin/wmme-directsound/KemoASIO.dll bin/wmme-directsound/KemoASIO.dll.debug; do
  [ -s "$top/$f" ] || fail "$f is missing"
done
if [ -d "$top/bin/asio" ]; then
  for f in bin/asio/KemoASIO.dll.debug bin/asio/KemoVirtualASIO.dll bin/asio/KemoVirtualASIO.dll.debug; do
    [ -s "$top/$f" ] || fail "$f is missing beside the ASIO flavour"
  done
  grep -q regsvr32 "$top/README-Windows.txt" || fail "README-Windows.txt does not say how to register the virtual ASIO driver"
fi
cmp -s "$top/lib/KemoASIO.def" "$root/src/front/KemoASIO.def" || fail "lib/KemoASIO.def differs from the DLL's"
# Every binary and import library is of the flavour's machine.
machine=$(case $win_bits in 32) echo "file format pei-i386" ;; 64) echo "file format pei-x86-64" ;; esac)
while IFS= read -r -d '' binary; do
  "$objdump" -f "$binary" | grep -q "$machine" || fail "${binary#"$top"/} is not $machine"
done < <(find "$top" -type f \( -name '*.exe' -o -name '*.dll' \) -print0)
lib_machine=$(case $win_bits in 32) echo "file format pe-i386" ;; 64) echo "file format pe-x86-64" ;; esac)
for lib in KemoASIO.lib KemoASIORingBuffer.lib; do
  "$objdump" -f "$top/lib/$lib" | grep -q "$lib_machine" || fail "lib/$lib is not $lib_machine"
done
for dll in "$top"/bin/*/KemoASIO.dll; do
  flavour=$(basename "$(dirname "$dll")")
  echo "== package: $flavour"
  sections=$("$objdump" -h "$dll")
  ! grep -q '\.debug_info' <<<"$sections" || fail "$flavour/KemoASIO.dll still holds debug information"
  # The link holds the file name, NUL-padded, and its CRC: "KemoASIO.dll.deb" "ug.." in the dump.
  link=$("$objdump" -s -j .gnu_debuglink "$dll" | sed -nE 's/^ [0-9a-f]+ ([0-9a-f ]{35}).*/\1/p' | tr -d ' \n')
  [[ "$link" == "$(printf 'KemoASIO.dll.debug' | od -An -tx1 | tr -d ' \n')"00* ]] ||
    fail "$flavour/KemoASIO.dll has no debug link to KemoASIO.dll.debug"
  "$objdump" -h "$dll.debug" | grep -q '\.debug_info' || fail "$flavour/KemoASIO.dll.debug holds no debug information"
  exports=$("$objdump" -p "$dll" | grep -cE '^\s+\[ *[0-9]+\] +(\+base\[ *[0-9]+\] [0-9a-f]+ )?ASIO_')
  [ "$exports" = 14 ] || fail "$flavour/KemoASIO.dll exports $exports ASIO_ functions, not 14"
  # The host as a user runs it: from the unpacked folder, the DLL found on the path.
  WINEPATH=$(winepath -w "$(dirname "$dll")" 2>/dev/null) bash "$root/tests/platform/msvc/run_host.sh" "$top/examples" "$top/share/virtual-drivers"
  if [ -f "$(dirname "$dll")/kemoasio.exe" ]; then
    bash "$here/tool_under_wine.sh" "$(dirname "$dll")" "$top/share/virtual-drivers"
  elif [ "${KEMOASIO_PACKAGE_WANTS_TOOL:-0}" = 1 ]; then
    fail "$flavour has no kemoasio.exe"
  fi
  # The packaged tool and the packaged (stripped) virtual ASIO driver on the ASIO path.
  if [ -f "$(dirname "$dll")/kemoasio.exe" ] && [ -f "$(dirname "$dll")/KemoVirtualASIO.dll" ]; then
    bash "$here/tool_on_virtual_asio.sh" "$(dirname "$dll")" "$(dirname "$dll")/KemoVirtualASIO.dll" \
      "$top/share/virtual-drivers"
  fi
done
echo "package: $(basename "$zip") works from an empty folder"
