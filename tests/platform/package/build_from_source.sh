#!/usr/bin/env bash
# The archive's source/ is complete: the commands of source/README.txt
# ("  $ ..." lines), run as written in a bash shell in the unpacked source/
# with none of our variables set, build the binaries from source/ alone, and
# what they build matches what the archive ships, at the places the README
# names: each DLL exports the same names, and the tool prints the same
# --version and --list-formats (the codecs built in). Wine's prefix and
# settings come from the caller.
#   build_from_source.sh KemoASIO-<version>-win32.zip (or -win64.zip) x86|x64
set -euo pipefail
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
root=$(cd "$(dirname "$0")/../../.." && pwd)
. "$root/scripts/windows-flavours.sh"
windows_flavour "$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && unzip -q "$zip")
top=$(find "$work" -mindepth 1 -maxdepth 1 -type d)
fail() { echo "build from source: $*"; exit 1; }
readme=$work/README.txt
tr -d '\r' <"$top/source/README.txt" >"$readme"

mapfile -t steps < <(sed -n 's/^  \$ //p' "$readme")
[ "${#steps[@]}" -gt 0 ] || fail "source/README.txt gives no command"
status=0
(cd "$top/source" &&
  env -u KEMOASIO_ASIO_SDK -u KEMOASIO_WINDOWS_ARCH -u KEMOASIO_WINDOWS_BUILD_DIR -u KEMOASIO_THIRD_PARTY_SOURCES \
    bash -euo pipefail -c "$(printf '%s\n' "${steps[@]}")") >"$work/build.log" 2>&1 </dev/null || status=$?
[ "$status" -eq 0 ] || { tail -n 40 "$work/build.log"; fail "the README's commands failed (status $status)"; }

# The README's table: "  <built, relative to the folder it names>  <shipped>".
built_top=$(sed -nE 's/^They leave, in (.*):$/\1/p' "$readme")
[ -n "$built_top" ] || fail "source/README.txt does not say where the binaries are"
exports() { "$win_triple-objdump" -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -nE 's/^\s*\[\s*[0-9]+\] (.+)$/\1/p'; }
tool_says() { (cd "$(dirname "$1")" && wine "./$(basename "$1")" "$2" 2>&1 </dev/null | tr -d '\r'); }
compared=0
while read -r built shipped; do
  for shipped_file in "$top"/$shipped; do
    built_file=$top/source/$built_top/$built
    [ -f "$built_file" ] || fail "the build left no $built_top/$built"
    [ -f "$shipped_file" ] || fail "the archive has no $shipped"
    if [[ $built == *.dll ]]; then
      exports "$built_file" >"$work/built.txt"
      exports "$shipped_file" >"$work/shipped.txt"
      [ -s "$work/shipped.txt" ] || fail "${shipped_file#"$top"/} exports nothing"
      diff "$work/shipped.txt" "$work/built.txt" >"$work/diff.txt" ||
        fail "$built exports other names than ${shipped_file#"$top"/}: $(cat "$work/diff.txt")"
    else
      for option in --version --list-formats; do
        [ "$(tool_says "$built_file" "$option")" = "$(tool_says "$shipped_file" "$option")" ] ||
          fail "$built $option differs from ${shipped_file#"$top"/}: $(tool_says "$built_file" "$option")"
      done
    fi
    compared=$((compared + 1))
  done
done < <(sed -nE "/^They leave, in /,/^with their debug/s/^  (\S+)\s+(bin\/\S+)$/\1 \2/p" "$readme")
[ "$compared" -gt 0 ] || fail "source/README.txt names no binary"
echo "build from source: source/README.txt's commands build the $compared binaries of $(basename "$zip") again, same exports and tool output"
