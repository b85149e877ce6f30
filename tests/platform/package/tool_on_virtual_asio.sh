#!/usr/bin/env bash
# kemoasio.exe on the real ASIO path: the virtual ASIO driver registered
# from the Fast Track Ultra preset (as regsvr32 registers any ASIO driver),
# the library's own virtual drivers off, and the tool beside the DLL built
# on PortAudio's ASIO host API. The listing recognises the model through the
# driver's names, and a recording holds exactly the driver's counter signal.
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
echo "tool on the virtual ASIO driver: kemoasio.exe lists and records the Fast Track Ultra through ASIO"
