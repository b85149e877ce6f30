#!/usr/bin/env bash
# Installs the build into a fresh prefix, builds the host with nothing but
# the compiler and pkg-config's flags, as a user would by hand, and runs it
# without LD_LIBRARY_PATH. The package names its licence, and carries its text.
#   plain_pkg_config.sh <build dir> <work dir> <host.c> <C compiler> [sanitizers, comma-separated]
set -euo pipefail
build=$1 work=$2 host=$3 cc=$4 sanitize=${5:-}
rm -rf "$work"
cmake --install "$build" --prefix "$work/prefix" >/dev/null
pc=$(find "$work/prefix" -name kemoasio.pc | head -n 1)
export PKG_CONFIG_PATH=${pc%/*}
grep -qx 'License: MIT' "$pc" || { echo "kemoasio.pc names no licence"; exit 1; }
grep -q 'set(KemoASIO_LICENSE "MIT")' "$(find "$work/prefix" -name KemoASIOConfig.cmake | head -n 1)" ||
  { echo "KemoASIOConfig.cmake names no licence"; exit 1; }
cmp -s "$work/prefix/share/doc/kemoasio/LICENSE" "$(dirname "$0")/../../../LICENSE" || { echo "LICENSE is not installed"; exit 1; }
flags=()
[ -n "$sanitize" ] && flags=(-fsanitize="$sanitize" -fno-omit-frame-pointer)
presets=$(pkg-config --variable=virtualdriversdir kemoasio)
# shellcheck disable=SC2046
"$cc" "${flags[@]}" -o "$work/host" "$host" -DPRESET_DIR="\"$presets\"" $(pkg-config --cflags --libs kemoasio)
unset LD_LIBRARY_PATH
echo "libs: $(pkg-config --libs kemoasio)"
"$work/host"
