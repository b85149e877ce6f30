#!/usr/bin/env bash
# Runs the cross-built kemoasio.exe under Wine on the virtual drivers, as
# the Linux tool tests run the native one: the listing recognises the model,
# a recording holds exactly the virtual counter signal in every container,
# sample format and channel count, the recording plays back, a path that
# begins with / is a path, and a missing model is an error with status 1. Wine's prefix and
# settings come from the caller.
#   tool_under_wine.sh DIR_OF_KEMOASIO_EXE PRESETS_DIR
set -euo pipefail
exe_dir=$(cd "$1" && pwd)
presets=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "tool under Wine: $*"; exit 1; }
ftu=$(winepath -w "$presets/ftu.json" 2>/dev/null)
tool() { (cd "$work" && wine "$exe_dir/kemoasio.exe" "$@" 2>"$work/stderr.txt"); }

version=$(tool --version | tr -d '\r')
[[ "$version" =~ ^kemoasio\ [0-9]+\.[0-9]+ ]] || fail "--version printed '$version'"
# --list-formats lists what this build writes: WAV, W64 and RF64, no FLAC (libsndfile without its codecs).
tool --list-formats | tr -d '\r' >"$work/formats.txt"
grep -q "^  wav    16, 24, 32, float$" "$work/formats.txt" || fail "--list-formats: $(cat "$work/formats.txt")"
! sed -n '/^Recording/,/^Playing/p' "$work/formats.txt" | grep -q flac || fail "--list-formats offers FLAC: $(cat "$work/formats.txt")"
tool devices --virtual "$ftu" | tr -d '\r' >"$work/devices.txt"
grep -q "Recognised as M-Audio Fast Track Ultra (--model ftu)" "$work/devices.txt" || fail "devices: $(cat "$work/devices.txt")"

tool record --virtual "$ftu" --model ftu --seconds 0.5 -o take.wav >/dev/null
grep -q "recorded 24000 frames (0.500 s) of mic 1-2" "$work/stderr.txt" || fail "record: $(cat "$work/stderr.txt")"
python3 "$(dirname "$0")/check_counter.py" "$work/take.wav" 24000 || fail "take.wav does not hold the counter"

tool play take.wav --virtual "$ftu" --model ftu >/dev/null
grep -q "played 24000 frames (0.500 s) of take.wav to analog 1-2" "$work/stderr.txt" || fail "play: $(cat "$work/stderr.txt")"

# The sample table of the Linux tests: each container the Windows tool
# writes, each sample format, one pair and two in one file.
for container in wav w64 rf64; do
  for bits in 16 24 32 float; do
    for pairs in 1-2 all; do
      channels=2; [ "$pairs" = all ] && channels=4
      file=$bits-$channels.$container
      tool record --virtual "$ftu" --model ftu --pairs "$pairs" --one-file --seconds 0.1 --bits "$bits" -o "$file" \
        >/dev/null || fail "record $file: $(cat "$work/stderr.txt")"
      python3 "$(dirname "$0")/check_samples.py" "$work/$file" "$bits" "$channels" 4800 || fail "$file does not hold the counter"
    done
  done
done

# A path that begins with / is an argument, not a Windows-style option.
status=0
tool play /no/such/take.wav --virtual "$ftu" --model ftu >/dev/null || status=$?
[ "$status" = 1 ] || fail "play of /no/such/take.wav ended with status $status, not 1"
grep -q "cannot read '/no/such/take.wav'" "$work/stderr.txt" || fail "/no/such/take.wav: $(cat "$work/stderr.txt")"

status=0
tool record --virtual "$ftu" --model 4pre --seconds 0.1 >/dev/null || status=$?
[ "$status" = 1 ] || fail "record of a missing model ended with status $status, not 1"
grep -q "the MOTU 4Pre is not present" "$work/stderr.txt" || fail "missing model: $(cat "$work/stderr.txt")"
echo "tool under Wine: kemoasio.exe lists, records every format exactly, plays and refuses as on Linux"
