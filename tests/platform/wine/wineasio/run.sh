#!/usr/bin/env bash
# The wineasio group: KemoASIO.dll on PortAudio's ASIO host API and
# kemoasio.exe against wineasio, a real ASIO driver that none of this
# project's code wrote, forwarding to a JACK server of this run's own.
#   1. builds the driver from its unmodified source (KEMOASIO_WINEASIO_SRC)
#      in a copy inside the build tree (its Makefile writes into its folder),
#   2. registers it in the Wine prefix (WINEDLLPATH stays set for every later
#      wine call: it is where Wine finds the driver's .so),
#   3. starts jackd on its dummy backend under a name of its own, and
#      jack_patch, which keeps the group's routes from outputs to inputs
#      (wineasio loops nothing back itself),
#   4. runs wineasio_test.exe, serving its requests on the server (kill,
#      freeze, restart at another rate, a new buffer size) through files in
#      a control folder,
# and unregisters the driver at the end, so that later runs in the prefix
# see the devices they expect.
#   run.sh <kemoasio-asio build dir> <kemoasio.exe> [gtest options...]
# Needs WINEPREFIX with its wineserver up (scripts/test-windows). Outside CI
# (CI is not "true") the group is skipped when KEMOASIO_WINEASIO_SRC is unset
# or KEMOASIO_NO_WINEASIO=1; in CI it fails instead, as it does everywhere
# when the driver does not build.
set -euo pipefail
build=$(cd "$1" && pwd) tool=$2
shift 2
here=$(cd "$(dirname "$0")" && pwd)
src=${KEMOASIO_WINEASIO_SRC:-}
if [ "${CI:-}" != true ]; then
  if [ "${KEMOASIO_NO_WINEASIO:-0}" = 1 ]; then
    echo "== Windows: the wineasio group skipped (KEMOASIO_NO_WINEASIO=1)"
    exit 0
  fi
  if [ -z "$src" ]; then
    echo "== Windows: the wineasio group skipped (KEMOASIO_WINEASIO_SRC unset; .ci/run sets it)"
    exit 0
  fi
fi
if [ -z "$src" ] || [ ! -f "$src/asio.c" ] || [ ! -f "$src/Makefile" ]; then
  echo "wineasio group: KEMOASIO_WINEASIO_SRC='$src' is not wineasio's source folder (no asio.c, Makefile)"
  exit 1
fi
started_at=$(date +%s)
echo "== Windows: the wineasio group (wineasio from $src, a JACK server of its own)"

work=$build/wineasio
rm -rf "$work"
mkdir -p "$work/control"
cp -r "$src" "$work/driver"
if ! make -C "$work/driver" 32 WINEBUILD_INCLUDEDIR=/usr/include/wine/wine/windows >"$work/driver-build.log" 2>&1; then
  cat "$work/driver-build.log"
  echo "wineasio group: the driver did not build (scripts/setup installs wine32-tools:i386, which it needs)"
  exit 1
fi
if ! cc -O2 -Wall -Wextra -Werror -o "$work/jack_patch" "$here/jack_patch.c" \
     $(pkg-config --cflags --libs jack) >"$work/patch-build.log" 2>&1; then
  cat "$work/patch-build.log"
  echo "wineasio group: jack_patch did not build"
  exit 1
fi

# One name per build tree: JACK's registry has room for eight servers, and
# a server that was killed keeps its entry until a server of the same name
# starts again, which the next run of this tree does.
server=kemoasio-wineasio-$(printf '%s' "$build" | md5sum | cut -c1-10)
ctl=$work/control
export WINEDLLPATH=$work/driver/build32
export JACK_DEFAULT_SERVER=$server JACK_NO_START_SERVER=1 JACK_NO_AUDIO_RESERVATION=1
export WINEASIO_CONNECT_TO_HARDWARE=off WINEASIO_CLIENT_NAME=kemo_wa
export KEMO_WINEASIO_CONTROL KEMO_WINEASIO_TOOL
KEMO_WINEASIO_CONTROL=$(winepath -w "$ctl")
# The ASIO path only: the library's in-process virtual drivers stay off.
unset KEMOASIO_VIRTUAL_DRIVERS KEMOASIO_ASIO_DRIVERS

# Routes: the test program's client (kemo_wa) feeds inputs 5,6,11,12 from
# outputs 3,4,9,10, and outputs 1 and 16, never selected, into the same
# inputs (their silence must add nothing); the tool's play process
# (kemo_play) feeds the recording one's (kemo_rec) inputs 5,6.
routes=(
  'kemo_wa:out_3>kemo_wa:in_5' 'kemo_wa:out_4>kemo_wa:in_6'
  'kemo_wa:out_9>kemo_wa:in_11' 'kemo_wa:out_10>kemo_wa:in_12'
  'kemo_wa:out_1>kemo_wa:in_5' 'kemo_wa:out_16>kemo_wa:in_12'
  'kemo_play:out_3>kemo_rec:in_5' 'kemo_play:out_4>kemo_rec:in_6'
)

# --- the JACK server and the patch client, their pids in $work/*.pid
# end_pid <pid file> <signal>: that process, waiting up to 5 s before a
# SIGKILL; returns 1 when it took one.
end_pid() {
  [ -f "$1" ] || return 0
  local pid
  pid=$(cat "$1")
  rm -f "$1"
  kill "-$2" "$pid" 2>/dev/null || return 0
  kill -CONT "$pid" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
  [ "$2" = KILL ]
}
# stop_jack [signal]: TERM lets the server leave JACK's registry; KILL is
# the test's own (the "kill" request), and a later start under the same
# name takes the entry back.
stop_jack() {
  local signal=${1:-TERM}
  end_pid "$work/jackd.pid" "$signal" || signal=KILL
  end_pid "$work/patch.pid" TERM || true
  rm -f "$work/jackd.settings"
  if [ "$signal" = KILL ]; then : >"$work/jackd.killed"; fi
}
start_jack() {  # start_jack <rate> <period>
  setsid jackd --no-realtime -n "$server" -d dummy -r "$1" -p "$2" </dev/null >>"$work/jackd.log" 2>&1 &
  echo $! >"$work/jackd.pid"
  disown $!
  if ! jack_wait -w -t 10 >/dev/null 2>&1; then
    tail -n 20 "$work/jackd.log"
    echo "jackd did not come up at $1 Hz, $2 frames"
    return 1
  fi
  echo "$1 $2" >"$work/jackd.settings"
  rm -f "$work/jackd.killed"
  "$work/jack_patch" "${routes[@]}" </dev/null >>"$work/patch.log" 2>&1 &
  echo $! >"$work/patch.pid"
  disown $!
}
# One request of the test program: a line "COMMAND ARGS", answered on stdout.
serve_request() {
  local command=$1; shift
  case $command in
  ensure)  # ensure <rate> <period>: a server running with those settings
    if [ -f "$work/jackd.pid" ] && kill -0 "$(cat "$work/jackd.pid")" 2>/dev/null \
       && [ "$(cat "$work/jackd.settings" 2>/dev/null)" = "$1 $2" ]; then
      kill -CONT "$(cat "$work/jackd.pid")"
      return 0
    fi
    stop_jack
    start_jack "$1" "$2"
    ;;
  start) stop_jack; start_jack "$1" "$2" ;;
  kill) stop_jack KILL ;;
  freeze) kill -STOP "$(cat "$work/jackd.pid")" ;;
  thaw) kill -CONT "$(cat "$work/jackd.pid")" ;;
  bufsize)  # bufsize <frames>: what "ensure" then compares with
    jack_bufsize "$1" >/dev/null
    echo "$(cut -d' ' -f1 "$work/jackd.settings") $1" >"$work/jackd.settings"
    ;;
  ports) jack_lsp ;;
  freeze-host)  # freeze-host <ms>: the test program itself stopped that long
    local host
    host=$(cat "$ctl/host.pid")
    kill -STOP "$host"
    sleep "$(awk -v ms="$1" 'BEGIN { print ms / 1000 }')"
    kill -CONT "$host"
    ;;
  *) echo "unknown request '$command'"; return 1 ;;
  esac
}
# The program writes control/request (renamed into place) and waits for
# control/reply: "ok" or "fail", then what the command printed.
serve() {
  while :; do
    if [ -f "$ctl/request" ]; then
      local line reply status=ok
      line=$(tr -d '\r' <"$ctl/request")
      rm -f "$ctl/request"
      # shellcheck disable=SC2086
      reply=$(serve_request $line 2>&1) || status=fail
      printf '%s\n%s\n' "$status" "$reply" >"$ctl/reply.tmp"
      mv "$ctl/reply.tmp" "$ctl/reply"
    fi
    sleep 0.005
  done
}

registered=0
cleanup() {
  [ -n "${serve_pid:-}" ] && kill "$serve_pid" 2>/dev/null || true
  stop_jack
  # A server killed last leaves its registry entry: one clean start and stop
  # gives it back.
  if [ -f "$work/jackd.killed" ] && start_jack 48000 256 >/dev/null 2>&1; then stop_jack; fi
  if [ "$registered" = 1 ]; then
    wine regsvr32 /s /u wineasio32.dll >/dev/null 2>&1 || true
    rm -f "$WINEPREFIX/drive_c/windows/system32/wineasio32.dll"
  fi
}
trap cleanup EXIT

cp "$work/driver/build32/wineasio32.dll" "$WINEPREFIX/drive_c/windows/system32/"
registered=1
if ! wine regsvr32 /s wineasio32.dll >"$work/register.log" 2>&1 </dev/null; then
  cat "$work/register.log"
  echo "wineasio group: regsvr32 wineasio32.dll failed"
  exit 1
fi
start_jack 48000 256
serve &
serve_pid=$!

# kemoasio.exe beside the DLL on the ASIO host API, as a host folder holds them.
mkdir -p "$work/tool"
cp "$tool" "$build/src/KemoASIO.dll" "$work/tool/"
KEMO_WINEASIO_TOOL=$(winepath -w "$work/tool/$(basename "$tool")")
# Wine's helper processes outlive the program and would hold a pipe
# (tests/platform/wine/asio/on_preset.sh): the program writes to a file.
log=$work/wineasio_test.log
status=0
wine "$build/tests/platform/wine/wineasio/wineasio_test.exe" "$@" >"$log" 2>&1 </dev/null &
echo $! >"$ctl/host.pid"
wait "$(cat "$ctl/host.pid")" || status=$?
cat "$log"

# The tool's exit status as a shell sees it, with the driver loaded (the
# device list loads every ASIO driver): the one its help gives for each
# failure, whatever the driver's unload code does at process end.
tool_status() {  # tool_status <expected status> <arguments...>
  local expected=$1 got=0
  shift
  WINEASIO_CLIENT_NAME=kemo_fail wine "$work/tool/$(basename "$tool")" "$@" >"$work/tool.out" 2>"$work/tool.err" \
    </dev/null || got=$?
  if [ "$got" != "$expected" ] || ! grep -q '^kemoasio: ' "$work/tool.err"; then
    echo "[  FAILED  ] kemoasio $*: status $got (expected $expected); its stderr:"
    cat "$work/tool.err"
    status=1
  else
    echo "[       OK ] kemoasio $*: status $got, $(grep '^kemoasio: ' "$work/tool.err" | head -n 1)"
  fi
}
tool_status 2 record --device Nope --seconds 0.2 -q -o "$(winepath -w "$ctl")\\nope.wav"
tool_status 1 record --device "WineASIO Driver" --inputs 5,6 --seconds 0.5 -q \
  -o "$(winepath -w "$ctl")\\no-such-folder\\take.wav"
echo "== Windows: the wineasio group took $(($(date +%s) - started_at)) s (status $status)"
exit $status
