#!/usr/bin/env bash
# Fails unless PortAudio is linked into the shared library, with its
# assertions compiled out, and nothing needs the system's libportaudio.so.2
# at run time:
#   - the library carries PortAudio (its version text is in it),
#   - the PortAudio archive it was linked with calls no __assert_fail, so no
#     assertion of PortAudio's can end the host's process,
#   - neither the library nor any program given names libportaudio among the
#     libraries it needs, directly or through another one (ldd).
# Usage: check_static_portaudio.sh PORTAUDIO_ARCHIVE LIBRARY [PROGRAM...]
#        check_static_portaudio.sh --self-test CC   shows that each fault is caught
set -euo pipefail

# Whole outputs are matched, not pipes into grep -q, whose early exit would
# fail the pipe under pipefail.
check() {
  local archive=$1 library=$2 bad=0 file needed loaded
  shift 2
  if ! grep -aq 'PortAudio V19' "$library"; then
    echo "static-portaudio: $library does not carry PortAudio"
    bad=1
  fi
  if [[ "$(nm -u "$archive" 2>/dev/null)" == *__assert_fail* ]]; then
    echo "static-portaudio: $archive calls __assert_fail: an assertion of PortAudio's can abort the host"
    bad=1
  fi
  for file in "$library" "$@"; do
    needed=$(readelf -d "$file" | grep -E '\(NEEDED\)' || true)
    loaded=$(ldd "$file" || true)
    if [[ "$needed" == *libportaudio* ]]; then
      echo "static-portaudio: $file needs libportaudio"
      bad=1
    elif [[ "$loaded" == *libportaudio* ]]; then
      echo "static-portaudio: $file loads libportaudio through another library"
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
  # A stand-in for the system's libportaudio.so.2, PortAudio archives with
  # and without assertions, and libraries built like ours with each fault.
  printf 'int Pa_Initialize(void) { return 0; }\n' >pa.c
  "$cc" -shared -fPIC -o libportaudio.so.2 -Wl,-soname,libportaudio.so.2 pa.c
  printf '#include <assert.h>\nint Pa_Initialize(int x) { assert(x); return 0; }\n' >pa_asserts.c
  "$cc" -c -fPIC -o pa_asserts.o pa_asserts.c && ar rc asserts.a pa_asserts.o
  "$cc" -c -fPIC -DNDEBUG -o pa_quiet.o pa_asserts.c && ar rc quiet.a pa_quiet.o
  printf 'const char* v(void) { return "PortAudio V19 stand-in"; }\n' >good.c
  "$cc" -shared -fPIC -o good.so good.c
  "$cc" -shared -fPIC -o needs.so good.c -Wl,--no-as-needed "$tmp/libportaudio.so.2" -Wl,-rpath,"$tmp"
  printf 'int w(void) { return 0; }\n' >without.c
  "$cc" -shared -fPIC -o without.so without.c
  "$cc" -shared -fPIC -o through.so without.c -Wl,--no-as-needed "$tmp/needs.so" -Wl,-rpath,"$tmp"
  if ! check quiet.a good.so >/dev/null; then echo "self-test: a clean library was refused"; exit 1; fi
  if check asserts.a good.so >/dev/null; then echo "self-test: a PortAudio with assertions was not caught"; exit 1; fi
  if check quiet.a needs.so >/dev/null; then echo "self-test: a library needing libportaudio was not caught"; exit 1; fi
  if check quiet.a without.so >/dev/null; then echo "self-test: a library without PortAudio was not caught"; exit 1; fi
  if check quiet.a good.so through.so >/dev/null; then
    echo "self-test: a program loading libportaudio through another library was not caught"
    exit 1
  fi
  echo "self-test: passed"
  exit 0
fi

check "$@"
echo "PortAudio linked in; nothing needs libportaudio"
