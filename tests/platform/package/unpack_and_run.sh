#!/usr/bin/env bash
# Unpacks the Windows release archive into an empty folder and uses it as a
# host developer would: every listed file is there, no debug file and no
# debug information is; the symbols archive unpacked over it puts beside
# each binary exactly the debug file its debug link names, with the
# checksum the link holds, and nothing else; and the packaged host runs
# under Wine from the unpacked folder on each DLL, on the packaged presets.
# Wine's prefix and settings come from the caller.
#   unpack_and_run.sh KemoASIO-<version>-win32.zip x86 KemoASIO-<version>-win32-debug.zip
#   unpack_and_run.sh KemoASIO-<version>-win64.zip x64 KemoASIO-<version>-win64-debug.zip
set -euo pipefail
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
symbols_zip=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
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
         bin/wmme-directsound/KemoASIO.dll; do
  [ -s "$top/$f" ] || fail "$f is missing"
done
if [ -d "$top/bin/asio" ]; then
  for f in bin/asio/KemoASIO.dll bin/asio/KemoVirtualASIO.dll; do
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

# --- The debug information: apart, in the symbols archive ----------------------
debug_files=$(cd "$top" && find . -name '*.debug' | sed 's|^\./||')
[ -z "$debug_files" ] || fail "the release archive holds debug files: $debug_files"
# The symbols archive holds files under the release's top folder only, and
# unpacked over the release (as README-Windows.txt says) it puts each beside
# its binary.
unzip -Z1 "$symbols_zip" | grep -v '/$' | sort >"$work/symbol-files"
outside=$(grep -v "^$(basename "$top")/" "$work/symbol-files" || true)
[ -z "$outside" ] || fail "$(basename "$symbols_zip") holds files outside $(basename "$top")/: $outside"
(cd "$work" && unzip -q -n "$symbols_zip")
: >"$work/linked-files"
while IFS= read -r -d '' binary; do
  rel=${binary#"$top"/}
  ! "$objdump" -h "$binary" | grep -q '\.debug_info' || fail "$rel still holds debug information"
  "$win_triple-objcopy" --dump-section .gnu_debuglink="$work/link" "$binary" "$work/link-image" 2>/dev/null ||
    fail "$rel has no debug link"
  # The link is the debug file's name, NUL-padded to four bytes, then the CRC-32 of the file.
  name=$(python3 -c 'import sys; d = open(sys.argv[1], "rb").read(); print(d[:d.index(0)].decode())' "$work/link")
  [ "$name" = "$(basename "$rel").debug" ] || fail "$rel links to $name, not to $(basename "$rel").debug"
  debug=$(dirname "$binary")/$name
  [ -f "$debug" ] || fail "$(basename "$symbols_zip") has no $(dirname "$rel")/$name for $rel"
  python3 -c '
import sys, zlib
link, debug = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
sys.exit(int.from_bytes(link[-4:], "little") != zlib.crc32(debug))' "$work/link" "$debug" ||
    fail "$(dirname "$rel")/$name is not the file $rel's debug link names (its CRC differs)"
  "$objdump" -h "$debug" | grep -q '\.debug_info' || fail "$(dirname "$rel")/$name holds no debug information"
  echo "$(basename "$top")/$(dirname "$rel")/$name" >>"$work/linked-files"
done < <(find "$top" -type f \( -name '*.exe' -o -name '*.dll' \) ! -path "$top/examples/*" -print0)
sort -o "$work/linked-files" "$work/linked-files"
unlinked=$(comm -23 "$work/symbol-files" "$work/linked-files")
[ -z "$unlinked" ] || fail "$(basename "$symbols_zip") holds files no binary links to: $unlinked"
# A debugger finds them: gdb, given only the stripped DLL, knows an export's source line.
for dll in "$top"/bin/*/KemoASIO.dll; do
  gdb -nx -batch -ex 'info line ASIO_Initialize' "$dll" 2>&1 | grep -q '^Line [0-9]* of ".*exports\.cpp"' ||
    fail "gdb finds no line information for ${dll#"$top"/} through its debug link"
done
echo "package: each binary's debug link names its file in $(basename "$symbols_zip"), which holds nothing else, and gdb finds it"

for dll in "$top"/bin/*/KemoASIO.dll; do
  flavour=$(basename "$(dirname "$dll")")
  echo "== package: $flavour"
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
