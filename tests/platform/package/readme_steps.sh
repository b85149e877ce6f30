#!/usr/bin/env bash
# The archive's README-Windows.txt works as written: every command line it
# gives ("  > ...") is run, in its order, as one batch file in a command
# prompt (Wine's cmd.exe) in the unpacked folder, with no variable of ours
# set beforehand; each command must succeed, and what the steps promise
# shows: the example host passes, the tool finds the presets by name and
# records, and with the ASIO flavour the registered virtual ASIO driver
# serves the Fast Track Ultra. Wine's prefix and settings come from the caller.
#   readme_steps.sh KemoASIO-<version>-win32.zip (or -win64.zip)
set -euo pipefail
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && unzip -q "$zip")
top=$(find "$work" -mindepth 1 -maxdepth 1 -type d)
fail() { echo "README steps: $*"; [ -f "$work/steps.txt" ] && sed 's/^/    /' "$work/steps.txt"; exit 1; }

mapfile -t steps < <(tr -d '\r' <"$top/README-Windows.txt" | sed -n 's/^  > //p')
[ "${#steps[@]}" -gt 0 ] || fail "README-Windows.txt gives no command"
{
  echo "@echo off"
  n=0
  for step in "${steps[@]}"; do
    n=$((n + 1))
    echo "echo step $n: $step"
    echo "$step"
    # "set" leaves errorlevel as it was, or sets it for an empty variable.
    [[ "$step" == set\ * ]] || echo "if errorlevel 1 exit /b $n"
  done
  echo "echo all steps done"
} | sed 's/$/\r/' >"$top/steps.bat"
unset KEMOASIO_VIRTUAL_DRIVERS KEMOASIO_ASIO_DRIVERS
# Wine's helper processes inherit and outlive the output of what started
# them: the output goes to a file.
status=0
(cd "$top" && wine cmd /c steps.bat >"$work/steps.txt" 2>&1 </dev/null) || status=$?
tr -d '\r' <"$work/steps.txt" >"$work/steps.clean" && mv "$work/steps.clean" "$work/steps.txt"
[ "$status" -eq 0 ] && grep -q "^all steps done" "$work/steps.txt" || fail "a step failed (status $status)"

grep -q "^ok   KemoASIORingBuffer.lib carries bytes" "$work/steps.txt" || fail "the example host did not pass"
if [ -f "$top/bin/wmme-directsound/kemoasio.exe" ]; then
  grep -q "Recognised as M-Audio Fast Track Ultra (--model ftu)" "$work/steps.txt" || fail "the tool did not find the ftu preset"
  [ -s "$top/take.wav" ] || fail "the tool's recording is not there"
  grep -q "^Usage: kemoasio \[OPTIONS\] SUBCOMMAND" "$work/steps.txt" || fail "the tool's help did not show"
fi
if [ -f "$top/bin/asio/KemoVirtualASIO.dll" ] && [ -f "$top/bin/asio/kemoasio.exe" ]; then
  [ "$(grep -c "Recognised as M-Audio Fast Track Ultra (--model ftu)" "$work/steps.txt")" -ge 2 ] ||
    fail "the ASIO flavour's tool did not find the Fast Track Ultra through the registered driver"
fi
echo "README steps: the ${#steps[@]} commands of README-Windows.txt work as written"
