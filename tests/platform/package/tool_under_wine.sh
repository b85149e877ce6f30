#!/usr/bin/env bash
# Runs the cross-built kemoasio.exe under Wine on the virtual drivers, as
# the Linux tool tests run the native one: the build lists and offers FLAC,
# the listing recognises the model, a recording holds exactly the virtual
# counter signal in every container (FLAC decoded by the flac program),
# sample format and channel count, the recording plays back, --split cuts
# it at the exact frame, --mono keeps one channel, --map moves a file's
# channels, Ogg Vorbis and
# Opus files play at their level and length, a path that begins with / is a
# path, and a missing model is an error with status 1. Wine's prefix and
# settings come from the caller.
#   tool_under_wine.sh DIR_OF_KEMOASIO_EXE PRESETS_DIR
set -euo pipefail
exe_dir=$(cd "$1" && pwd)
presets=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "tool under Wine: $*"; exit 1; }
ftu=$(winepath -w "$presets/ftu.json" 2>/dev/null)
loopback=$(winepath -w "$presets/generic-loopback.json" 2>/dev/null)
tool() { (cd "$work" && wine "$exe_dir/kemoasio.exe" "$@" 2>"$work/stderr.txt"); }

version=$(tool --version | tr -d '\r')
[[ "$version" =~ ^kemoasio\ [0-9]+\.[0-9]+ ]] || fail "--version printed '$version'"
# --list-formats lists what this build's libsndfile writes and reads: FLAC
# among them, and Ogg (Vorbis and Opus) to play; the help offers FLAC.
tool --list-formats | tr -d '\r' >"$work/formats.txt"
for line in "  wav    16, 24, 32, float" "  flac   16, 24" "  FLAC (Free Lossless Audio Codec) (.flac)" \
            "  OGG (OGG Container format) (.oga)"; do
  grep -qxF "$line" "$work/formats.txt" || fail "--list-formats has no '$line': $(cat "$work/formats.txt")"
done
tool record --help | tr -d '\r' >"$work/help.txt"
grep -qF -- "--format TEXT:{wav,flac,w64,rf64}" "$work/help.txt" && grep -q "FLAC takes 16 or 24" "$work/help.txt" ||
  fail "record --help does not offer FLAC: $(cat "$work/help.txt")"
tool devices --virtual "$ftu" | tr -d '\r' >"$work/devices.txt"
grep -q "Recognised as M-Audio Fast Track Ultra (--model ftu)" "$work/devices.txt" || fail "devices: $(cat "$work/devices.txt")"

tool record --virtual "$ftu" --model ftu --seconds 0.5 -o take.wav >/dev/null
grep -q "recorded 24000 frames (0.500 s) of mic 1-2" "$work/stderr.txt" || fail "record: $(cat "$work/stderr.txt")"
python3 "$(dirname "$0")/check_counter.py" "$work/take.wav" 24000 || fail "take.wav does not hold the counter"

tool play take.wav --virtual "$ftu" --model ftu >/dev/null
grep -q "played 24000 frames (0.500 s) of take.wav to analog 1-2" "$work/stderr.txt" || fail "play: $(cat "$work/stderr.txt")"

# The sample table of the Linux tests: each container the Windows tool
# writes, each sample format, one pair and two in one file. FLAC files must
# pass the flac program's own test and are decoded by it to WAV, which is
# then checked as the others are.
for container in wav w64 rf64 flac; do
  for bits in 16 24 32 float; do
    [ "$container" = flac ] && [ "$bits" != 16 ] && [ "$bits" != 24 ] && continue
    for pairs in 1-2 all; do
      channels=2; [ "$pairs" = all ] && channels=4
      file=$bits-$channels.$container
      tool record --virtual "$ftu" --model ftu --pairs "$pairs" --one-file --seconds 0.1 --bits "$bits" -o "$file" \
        >/dev/null || fail "record $file: $(cat "$work/stderr.txt")"
      samples=$work/$file
      if [ "$container" = flac ]; then
        flac -t -s "$work/$file" || fail "flac -t refuses $file"
        samples=$work/$file.wav
        flac -d -s -o "$samples" "$work/$file" || fail "flac cannot decode $file"
      fi
      python3 "$(dirname "$0")/check_samples.py" "$samples" "$bits" "$channels" 4800 || fail "$file does not hold the counter"
    done
  done
done

# Lossy files play at the level (within 1 dB: the codecs move peaks a
# little) and for the length they were made with: a 1 kHz sine at -6 dBFS,
# 0.5 s of stereo at 48000 Hz, encoded by sox (Ogg Vorbis) and opusenc (Opus).
sox -n -r 48000 -c 2 -b 16 "$work/tone.wav" synth 0.5 sine 1000 vol 0.5
sox "$work/tone.wav" "$work/tone.ogg"
opusenc --quiet "$work/tone.wav" "$work/tone.opus"
for case in "tone.ogg Vorbis" "tone.opus Opus"; do
  read -r file codec <<<"$case"
  tool play "$file" --virtual "$loopback" --device 1 >/dev/null || fail "play $file: $(cat "$work/stderr.txt")"
  tr -d '\r' <"$work/stderr.txt" | grep -q "^played 24000 frames (0.500 s) of $file to out 1-2$" ||
    fail "play $file did not play 24000 frames: $(cat "$work/stderr.txt")"
  grep -q "$file was converted from $codec" "$work/stderr.txt" || fail "play $file: not read as $codec: $(cat "$work/stderr.txt")"
  peaks=$(tr -d '\r' <"$work/stderr.txt" | sed -nE 's/.*peaks (-?[0-9.]+) \/ (-?[0-9.]+) dBFS$/\1 \2/p' | tail -n 1)
  awk -v p="$peaks" 'BEGIN { split(p, v, " "); exit !(v[1] > -7 && v[1] < -5 && v[2] > -7 && v[2] < -5) }' ||
    fail "play $file: peaks '$peaks', not -6 dBFS: $(cat "$work/stderr.txt")"
done

# record --split: numbered files cut at the exact frame, which laid end to
# end hold the counter unbroken.
tool record --virtual "$ftu" --model ftu --seconds 0.5 --split 200ms -o cut.wav >/dev/null ||
  fail "record --split: $(cat "$work/stderr.txt")"
lengths=$(for n in 1 2 3; do soxi -s "$work/cut-00$n.wav"; done | paste -sd' ')
[ "$lengths" = "9600 9600 4800" ] || fail "record --split made files of $lengths frames: $(ls "$work")"
sox "$work/cut-001.wav" "$work/cut-002.wav" "$work/cut-003.wav" "$work/cut-joined.wav"
python3 "$(dirname "$0")/check_counter.py" "$work/cut-joined.wav" 24000 || fail "the split files do not hold the counter end to end"

# record --mono right: a file of one channel, device channel 1's counter.
tool record --virtual "$ftu" --model ftu --mono right --seconds 0.1 -o mono.wav >/dev/null ||
  fail "record --mono: $(cat "$work/stderr.txt")"
[ "$(soxi -c "$work/mono.wav")" = 1 ] || fail "record --mono wrote $(soxi -c "$work/mono.wav") channels"
sox "$work/mono.wav" -t raw -e signed-integer -b 32 - | python3 -c '
import struct, sys
d = sys.stdin.buffer.read()
s = struct.unpack("<%di" % (len(d) // 4), d)
assert len(s) == 4800 and all(v == (1 << 24) + n for n, v in enumerate(s)), "not channel 1 of the counter"' ||
  fail "mono.wav does not hold the right channel"

# --map 2,1 swaps a pair: a tone on the left only comes back on the right.
sox "$work/tone.wav" "$work/left.wav" remix 1 0
tool record --virtual "$loopback" --device 1 --inputs 1-2 --play left.wav --map 2,1 -o swapped.wav >/dev/null ||
  fail "record --play --map: $(cat "$work/stderr.txt")"
peaks=$(tr -d '\r' <"$work/stderr.txt" | sed -nE 's/.*peaks (-?[0-9.inf]+) \/ (-?[0-9.]+) dBFS$/\1 \2/p' | head -n 1)
awk -v p="$peaks" 'BEGIN { split(p, v, " "); exit !((v[1] == "-inf" || v[1] < -90) && v[2] > -7 && v[2] < -5) }' ||
  fail "--map 2,1: peaks '$peaks', not silence and -6 dBFS: $(cat "$work/stderr.txt")"

# A path that begins with / is an argument, not a Windows-style option.
status=0
tool play /no/such/take.wav --virtual "$ftu" --model ftu >/dev/null || status=$?
[ "$status" = 1 ] || fail "play of /no/such/take.wav ended with status $status, not 1"
grep -q "cannot read '/no/such/take.wav'" "$work/stderr.txt" || fail "/no/such/take.wav: $(cat "$work/stderr.txt")"

status=0
tool record --virtual "$ftu" --model 4pre --seconds 0.1 >/dev/null || status=$?
[ "$status" = 1 ] || fail "record of a missing model ended with status $status, not 1"
grep -q "the MOTU 4Pre is not present" "$work/stderr.txt" || fail "missing model: $(cat "$work/stderr.txt")"
echo "tool under Wine: kemoasio.exe lists, records every format exactly (FLAC too), splits, keeps one channel, plays (Ogg Vorbis and Opus too), maps channels and refuses as on Linux"
