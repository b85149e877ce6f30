#!/usr/bin/env bash
# Gives Wine an audio device: a JACK server on its dummy backend, which
# Wine's ALSA driver reaches through ALSA's JACK plugin of the program's
# bitness (the file named, which the configuration loads by its path).
# Programs see it when they run with
#   ALSA_CONFIG_PATH=<state dir>/asound.conf JACK_DEFAULT_SERVER=<server>
#
#   jack_for_wine.sh start <state dir> <server name> <libasound_module_pcm_jack.so>
#   jack_for_wine.sh stop  <state dir>
set -euo pipefail
action=$1 dir=$2

stop() {
  [ -f "$dir/jackd.pid" ] || return 0
  local pid
  pid=$(cat "$dir/jackd.pid")
  rm -f "$dir/jackd.pid"
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
}

case $action in
start)
  server=$3 plugin=$4
  mkdir -p "$dir"
  stop  # one left behind by an interrupted run of this build
  cat >"$dir/asound.conf" <<CONF
</usr/share/alsa/alsa.conf>
pcm_type.jack {
    lib "$plugin"
}
pcm.!default {
    type plug
    slave.pcm "kemoasio_jack"
}
pcm.kemoasio_jack {
    type jack
    playback_ports { 0 system:playback_1 1 system:playback_2 }
    capture_ports { 0 system:capture_1 1 system:capture_2 }
}
CONF
  export JACK_NO_AUDIO_RESERVATION=1 JACK_DEFAULT_SERVER=$server
  # Detached from this script's output, so that CTest does not wait for it.
  setsid jackd --no-realtime -n "$server" -d dummy -r 48000 -p 256 -C 2 -P 2 \
    </dev/null >"$dir/jackd.log" 2>&1 &
  echo $! >"$dir/jackd.pid"
  if ! jack_wait -w -t 10 >/dev/null 2>&1; then
    echo "jackd did not come up:"; cat "$dir/jackd.log"; stop; exit 1
  fi
  echo "jackd $server running (pid $(cat "$dir/jackd.pid"))"
  ;;
stop)
  stop
  ;;
*)
  echo "usage: $0 start <dir> <server> <plugin> | stop <dir>" >&2; exit 2
  ;;
esac
