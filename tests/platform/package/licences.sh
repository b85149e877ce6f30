#!/usr/bin/env bash
# The release archive carries its licences and the corresponding source:
# LICENSE, the GPLv3 text, THIRD-PARTY.txt naming every component with its
# licence text in licenses/ (the tool's libsndfile, codecs and libsamplerate
# among them), and source/ with the repository's own archive of what was
# built, each library's source package, named with its version in
# THIRD-PARTY.txt (and, with the ASIO flavour, the SDK).
#   licences.sh KemoASIO-<version>-win32.zip (or -win64.zip)
set -euo pipefail
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
root=$(cd "$(dirname "$0")/../../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && unzip -q "$zip")
top=$(find "$work" -mindepth 1 -maxdepth 1 -type d)
fail() { echo "licences: $*"; exit 1; }

cmp -s "$top/LICENSE" "$root/LICENSE" || fail "LICENSE is missing or is not the repository's"
grep -q "^MIT License" "$top/LICENSE" || fail "LICENSE is not the MIT licence"
grep -q "GNU GENERAL PUBLIC LICENSE" "$top/GPL-3.txt" && grep -q "Version 3, 29 June 2007" "$top/GPL-3.txt" ||
  fail "GPL-3.txt is not the GPLv3"
third=$top/THIRD-PARTY.txt
components=(PortAudio nlohmann/json "MinGW-w64 runtime")
tool_sources=(libsndfile libogg libvorbis flac opus libsamplerate)
[ -f "$top/bin/wmme-directsound/kemoasio.exe" ] && components+=(libsndfile libogg libvorbis FLAC Opus libsamplerate CLI11)
[ -d "$top/bin/asio" ] && components+=("ASIO SDK" GPLv3)
for c in "${components[@]}"; do
  grep -q "$c" "$third" || fail "THIRD-PARTY.txt does not name $c"
done
# Every licence text it points to is there.
for text in $(grep -o 'licenses/[A-Za-z0-9._-]*\.txt' "$third" | sort -u); do
  [ -s "$top/$text" ] || fail "THIRD-PARTY.txt points to $text, which is missing"
done

# The corresponding source: the project's own archive holds the tree that
# was built (its export list is the one shipped), and the other sources.
own=$(find "$top/source" -name 'KemoASIO-*.tar.gz')
[ -n "$own" ] || fail "source/ holds no KemoASIO-*.tar.gz"
tar -xzf "$own" -C "$work"
src=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'KemoASIO-*' ! -name "$(basename "$top")")
for f in CMakeLists.txt LICENSE include/KemoASIO.h scripts/build-windows; do
  [ -f "$src/$f" ] || fail "the source archive has no $f"
done
cmp -s "$src/src/front/KemoASIO.def" "$top/lib/KemoASIO.def" || fail "the source archive's KemoASIO.def is not the shipped one"
ls "$top"/source/portaudio19_*.orig.tar.gz >/dev/null 2>&1 || fail "source/ has no PortAudio source"
if [ -f "$top/bin/wmme-directsound/kemoasio.exe" ]; then
  for package in "${tool_sources[@]}"; do
    ls "$top/source/${package}"_*.orig.tar.* >/dev/null 2>&1 || fail "source/ has no $package source"
  done
fi
# The header-only libraries compiled in, named with their versions, and the
# README with the commands that build from source/ (build_from_source.sh
# runs them).
json_version=$(for part in MAJOR MINOR PATCH; do
                 grep -rhsE "^#define NLOHMANN_JSON_VERSION_$part [0-9]+" "$top/source/include/nlohmann" | head -n 1 | awk '{print $3}'
               done | paste -sd.)
[ -f "$top/source/include/nlohmann/json.hpp" ] && [ -n "$json_version" ] && grep -qF "nlohmann/json $json_version " "$third" ||
  fail "source/include/ has no nlohmann/json.hpp, or THIRD-PARTY.txt does not name its version '$json_version'"
if [ -f "$top/bin/wmme-directsound/kemoasio.exe" ]; then
  cli11_version=$(sed -nE 's/^#define CLI11_VERSION "(.*)"/\1/p' "$top/source/include/CLI/Version.hpp" 2>/dev/null)
  [ -n "$cli11_version" ] && [ -f "$top/source/include/CLI/CLI.hpp" ] && grep -qF "CLI11 $cli11_version " "$third" ||
    fail "source/include/ has no CLI/CLI.hpp, or THIRD-PARTY.txt does not name its version '$cli11_version'"
fi
grep -q '^  \$ ' "$top/source/README.txt" || fail "source/README.txt gives no command to build from source/"
# Every source package shipped is named in THIRD-PARTY.txt with its version.
for dsc in "$top"/source/*.dsc; do
  grep -qF "($(basename "$dsc" .dsc)" "$third" ||
    fail "THIRD-PARTY.txt does not name $(basename "$dsc" .dsc), whose source is in source/"
done
if [ -d "$top/bin/asio" ]; then
  sdk=$(find "$top/source" -name 'asiosdk*.tar.gz')
  [ -n "$sdk" ] && tar -tzf "$sdk" >"$work/sdk-files" && grep -q 'common/asio.h' "$work/sdk-files" ||
    fail "source/ has no ASIO SDK"
fi
echo "licences: LICENSE, GPL-3.txt, THIRD-PARTY.txt ($(ls "$top/licenses" | wc -l) licence texts) and the source are in $(basename "$zip")"
