#!/usr/bin/env bash
# kemoasio.exe on the real ASIO path: the virtual ASIO driver registered
# from the Fast Track Ultra preset (as regsvr32 registers any ASIO driver),
# the library's own virtual drivers off, and the tool beside the DLL built
# on PortAudio's ASIO host API. The listing recognises the model through the
# driver's names, and a recording holds exactly the driver's counter signal;
# from a Float32LSB driver a 16-bit recording and the loopback are exact too,
# and failures keep their exit statuses.
# The driver is unregistered again at the end. Wine's prefix comes from the caller.
#   tool_on_virtual_asio.sh DIR_OF_ASIO_DLL_AND_KEMOASIO_EXE KemoVirtualASIO.dll PRESETS_DIR
set -euo pipefail
exe_dir=$(cd "$1" && pwd)
driver=$2
presets=$(cd "$3" && pwd)
work=$(mktemp -d)
fail() { echo "tool on the virtual ASIO driver: $*"; exit 1; }
KEMOASIO_ASIO_DRIVERS=$(winepath -w "$presets/ftu.json" 2>/dev/null)
export KEMOASIO_ASIO_DRIVERS
unset KEMOASIO_VIRTUAL_DRIVERS
# Wine's helper processes inherit and outlive the output of what started
# them: everything Wine prints goes to files.
wine regsvr32 /s "$driver" >"$work/regsvr32.txt" 2>&1 </dev/null || { cat "$work/regsvr32.txt"; fail "regsvr32 failed"; }
trap 'wine regsvr32 /u /s "$driver" >/dev/null 2>&1 </dev/null || true; rm -rf "$work"' EXIT
tool() { (cd "$work" && wine "$exe_dir/kemoasio.exe" "$@" >"$work/stdout.txt" 2>"$work/stderr.txt" </dev/null); }

tool devices || fail "devices: $(cat "$work/stderr.txt")"
grep -q "Recognised as M-Audio Fast Track Ultra (--model ftu)" "$work/stdout.txt" || fail "devices: $(cat "$work/stdout.txt")"
tool record --model ftu --seconds 0.5 -o take.wav || fail "record: $(cat "$work/stderr.txt")"
grep -q "recorded 24000 frames (0.500 s) of mic 1-2" "$work/stderr.txt" || fail "record: $(cat "$work/stderr.txt")"
python3 "$(dirname "$0")/check_counter.py" "$work/take.wav" 24000 || fail "take.wav does not hold the driver's counter"

# A driver whose samples are Float32LSB (as wineasio's and JACK's are): the
# counter comes back a hair off its 32-bit values, so a 16-bit recording and
# the loopback's 16-bit comparison are exact only by rounding.
python3 - "$presets/ftu.json" "$work/float.json" <<'PY'
import json, sys
d = json.load(open(sys.argv[1]))
d["devices"][0]["asio"] = {"sampleType": "Float32LSB"}
json.dump(d, open(sys.argv[2], "w"))
d["devices"][0]["signal"] = "loopback"
json.dump(d, open(sys.argv[2].replace("float", "float-loop"), "w"))
del d["devices"][0]["signal"]
d["devices"][0]["asio"] = {"chatter": True}
json.dump(d, open(sys.argv[2].replace("float", "chatter"), "w"))
d["devices"][0]["asio"] = {"sampleRates": [44100]}
json.dump(d, open(sys.argv[2].replace("float", "44100"), "w"))
PY
KEMOASIO_ASIO_DRIVERS=$(winepath -w "$work/float.json" 2>/dev/null)
tool record --model ftu --seconds 0.5 --bits 16 -o float16.wav || fail "record from Float32: $(cat "$work/stderr.txt")"
python3 "$(dirname "$0")/check_samples.py" "$work/float16.wav" 16 2 24000 || fail "the 16-bit recording from Float32 is not exact"
KEMOASIO_ASIO_DRIVERS=$(winepath -w "$work/float-loop.json" 2>/dev/null)
tool loopback --model ftu --json -q || fail "loopback on Float32: $(cat "$work/stderr.txt")"
python3 -c 'import json,sys; r=json.load(open(sys.argv[1]))["rounds"][0]; sys.exit(0 if r["bitExact"] and r["differingSamples"] == 0 else 1)' \
  "$work/stdout.txt" || fail "loopback on Float32 is not bit-exact: $(cat "$work/stdout.txt")"

# A driver that prints to stdout (through the C runtime and the standard
# output handle) cannot corrupt the tool's stdout: its lines go to stderr.
KEMOASIO_ASIO_DRIVERS=$(winepath -w "$work/chatter.json" 2>/dev/null)
tool devices --json || fail "devices --json with a chattering driver: $(cat "$work/stderr.txt")"
python3 -c 'import json,sys; json.load(open(sys.argv[1]))' "$work/stdout.txt" || fail "devices --json is no JSON: $(cat "$work/stdout.txt")"
grep -q "KemoVirtualASIO: M-Audio USB 2.0 ASIO, init" "$work/stderr.txt" || fail "the driver's chatter is not on stderr: $(cat "$work/stderr.txt")"
grep -q "(standard output handle)" "$work/stderr.txt" || fail "the standard output handle's chatter is not on stderr: $(cat "$work/stderr.txt")"
tool record --model ftu --seconds 0.5 -o - -q || fail "record -o - with a chattering driver: $(cat "$work/stderr.txt")"
cp "$work/stdout.txt" "$work/stream.wav"
python3 "$(dirname "$0")/check_samples.py" "$work/stream.wav" 32 2 24000 || fail "record -o - with a chattering driver is not the counter"
grep -q "KemoVirtualASIO: M-Audio USB 2.0 ASIO, start" "$work/stderr.txt" || fail "no chatter at start: $(cat "$work/stderr.txt")"
KEMOASIO_ASIO_DRIVERS=$(winepath -w "$work/float-loop.json" 2>/dev/null)

# A driver at another rate: the refusal names its rate and the streams' rate.
KEMOASIO_ASIO_DRIVERS=$(winepath -w "$work/44100.json" 2>/dev/null)
status=0
tool record --model ftu --seconds 0.1 -q || status=$?
[ "$status" = 1 ] || fail "record from a 44100 Hz driver ended with status $status, not 1"
grep -q "the device runs at 44100 Hz, and streams run at 48000 Hz only" "$work/stderr.txt" || fail "44100 Hz: $(cat "$work/stderr.txt")"
KEMOASIO_ASIO_DRIVERS=$(winepath -w "$presets/ftu.json" 2>/dev/null)

# Failures keep their statuses whatever the driver does at unload.
status=0
tool record --model 4pre --seconds 0.1 || status=$?
[ "$status" = 1 ] || fail "record of a missing model ended with status $status, not 1"
status=0
tool record --device Nope --seconds 0.1 || status=$?
[ "$status" = 2 ] || fail "--device Nope ended with status $status, not 2"
echo "tool on the virtual ASIO driver: kemoasio.exe lists and records the Fast Track Ultra through ASIO, exactly from a Float32 driver"
