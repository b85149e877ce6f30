#!/usr/bin/env bash
# Fails when a file of the library includes a folder above its own, or when
# anything above the back end uses PortAudio beyond portaudio.h's error codes
# and callback types. The layers, bottom to top:
layers=(base audio backend devices front)
# Usage: check_layers.sh SRC_DIR        checks that tree
#        check_layers.sh --self-test    shows that an upward include is caught
set -euo pipefail

rank() {
  local i
  for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo -1
}

check() {
  local src=$1 bad=0 file layer own included their
  for layer in "${layers[@]}"; do
    [ -d "$src/$layer" ] || continue
    own=$(rank "$layer")
    for file in "$src/$layer"/*; do
      [ -f "$file" ] || continue
      while IFS= read -r included; do
        their=$(rank "$included")
        if [ "$their" -gt "$own" ]; then
          echo "layering: ${file#"$src"/} includes $included/, a layer above $layer/"
          bad=1
        fi
      done < <(sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_]*\)/.*|\1|p' "$file")
      if [ "$own" -gt "$(rank backend)" ] || [ "$layer" = audio ] || [ "$layer" = base ]; then
        # String literals (log texts name PortAudio's calls) do not count.
        if sed 's/"[^"]*"//g' "$file" | grep -qE '#[[:space:]]*include[[:space:]]*<pa_[a-z_]*\.h>|\bPa_[A-Z][A-Za-z]*[[:space:]]*\('; then
          echo "layering: ${file#"$src"/} uses PortAudio directly; only backend/ may"
          bad=1
        fi
      fi
    done
  done
  for file in "$src"/*/; do
    [ "$(rank "$(basename "$file")")" -ge 0 ] || { echo "layering: $(basename "$file")/ is not a known layer"; bad=1; }
  done
  return $bad
}

if [ "${1:-}" = --self-test ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  mkdir -p "$tmp/base" "$tmp/devices" "$tmp/front"
  printf '#include "base/log.h"\n' >"$tmp/devices/ok.cpp"
  if ! check "$tmp" >/dev/null; then echo "self-test: a downward include was refused"; exit 1; fi
  printf '#include "front/start_stop.h"\n' >"$tmp/devices/up.cpp"
  if check "$tmp" >/dev/null; then echo "self-test: an upward include was not caught"; exit 1; fi
  rm "$tmp/devices/up.cpp"
  printf 'int f() { return Pa_StartStream(nullptr); }\n' >"$tmp/devices/pa.cpp"
  if check "$tmp" >/dev/null; then echo "self-test: a PortAudio call above the back end was not caught"; exit 1; fi
  echo "self-test: passed"
  exit 0
fi

check "$1"
echo "layering: every include points down"
