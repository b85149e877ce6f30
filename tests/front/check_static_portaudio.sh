#!/usr/bin/env bash
# Fails unless PortAudio is linked into the shared library and nothing needs
# the system's libportaudio.so.2 at run time:
#   - the library carries PortAudio (its version text is in it),
#   - the library imports no __assert_fail: PortAudio's assertions are
#     compiled out, and the library has none of its own, so no assertion
#     can end the host's process,
#   - neither the library nor any program given names libportaudio among the
#     libraries it needs, directly or through another one (ldd).
# Usage: check_static_portaudio.sh LIBRARY [PROGRAM...]
#        check_static_portaudio.sh --self-test CC   shows that each fault is caught
set -euo pipefail

check() {
  local library=$1 bad=0 file
  shift
  if ! grep -aq 'PortAudio V19' "$library"; then
    echo "static-portaudio: $library does not carry PortAudio"
    bad=1
  fi
  if nm -D --undefined-only "$library" | grep -qw '__assert_fail'; then
    echo "static-portaudio: $library calls __assert_fail: an assertion can abort the host"
    bad=1
  fi
  for file in "$library" "$@"; do
    if readelf -d "$file" | grep -E '\(NEEDED\)' | grep -q 'libportaudio'; then
      echo "static-portaudio: $file needs libportaudio:"
      readelf -d "$file" | grep -E '\(NEEDED\)' | grep 'libportaudio'
      bad=1
    elif ldd "$file" | grep -q 'libportaudio'; then
      echo "static-portaudio: $file loads libportaudio through another library:"
      ldd "$file" | grep 'libportaudio'
      bad=1
    fi
  done
  return $bad
}

if [ "${1:-}" = --self-test ]; then
  cc=$2
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  cd "$tmp"
  # A stand-in for the system's libportaudio.so.2, and libraries built like
  # ours with and without each fault.
  printf 'int Pa_Initialize(void) { return 0; }\n' >pa.c
  "$cc" -shared -fPIC -o libportaudio.so.2 -Wl,-soname,libportaudio.so.2 pa.c
  printf 'const char* v(void) { return "PortAudio V19 stand-in"; }\n' >good.c
  "$cc" -shared -fPIC -o good.so good.c
  printf '#include <assert.h>\nconst char* v(int x) { assert(x); return "PortAudio V19 stand-in"; }\n' >asserts.c
  "$cc" -shared -fPIC -o asserts.so asserts.c
  "$cc" -shared -fPIC -o needs.so good.c -Wl,--no-as-needed "$tmp/libportaudio.so.2" -Wl,-rpath,"$tmp"
  printf 'int w(void) { return 0; }\n' >without.c
  "$cc" -shared -fPIC -o without.so without.c
  "$cc" -shared -fPIC -o through.so without.c -Wl,--no-as-needed "$tmp/needs.so" -Wl,-rpath,"$tmp"
  if ! check good.so >/dev/null; then echo "self-test: a clean library was refused"; exit 1; fi
  if check asserts.so >/dev/null; then echo "self-test: a library with an assertion was not caught"; exit 1; fi
  if check needs.so >/dev/null; then echo "self-test: a library needing libportaudio was not caught"; exit 1; fi
  if check without.so >/dev/null; then echo "self-test: a library without PortAudio was not caught"; exit 1; fi
  if check good.so through.so >/dev/null; then
    echo "self-test: a program loading libportaudio through another library was not caught"
    exit 1
  fi
  echo "self-test: passed"
  exit 0
fi

check "$@"
echo "PortAudio linked in; nothing needs libportaudio"
