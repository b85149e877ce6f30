#!/usr/bin/env bash
# Checks that the documentation shows what the binaries do.
#
#   check_docs.sh BUILD_DIR
#
# - The README's C block is examples/first_host.c, byte for byte.
# - Every transcript in a ```console block of README.md and docs/*.md prints
#   what it shows: each "$ " line is run with bash in a scratch folder and its
#   stdout and stderr together must equal the lines below it, up to the next
#   "$ " line or the end of the block, with three allowances: trailing blank
#   lines, the tool's progress lines ("record    1.0 s of 2.0 s ..."), which
#   come about once a second and so show other levels and times from run to
#   run, and the scratch folder's path, shown as /home/me/kemo. Plain ```
#   blocks are examples (runs that need JACK or Wine, or show timings) and are
#   not run.
# - share/virtual-drivers/README.md, which ships beside the presets, gives the
#   same list of presets and description format as docs/virtual-drivers.md.
# - docs/building.md's table has a row for every KEMOASIO_* option of the
#   build folder's cache.
#
# The scratch folder holds what the transcripts name: `kemoasio` on PATH,
# build/native (the build folder given), share/ (the source tree's), and the
# small files they read: tone.wav (1 s of 440 Hz at -6 dBFS, 48000 Hz),
# cd.wav (the same at 44100 Hz), r187.wav and r188.wav (the tone at 187 and
# 188 Hz, just outside and inside the rates play resamples from), loud.wav
# (0.5 s of a full-scale square wave, which clips), none.json (no device),
# broken.json (cut short), big.json (one device of 128 inputs and 128
# outputs, more than the library names), nine.wav (nine channels).
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: check_docs.sh BUILD_DIR" >&2
  exit 2
fi
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$1" && pwd)
for binary in tools/kemoasio/kemoasio examples/first_host; do
  if [ ! -x "$build/$binary" ]; then
    echo "check_docs: $build/$binary is not built" >&2
    exit 1
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "check_docs: $*" >&2
  failures=$((failures + 1))
}

# The README's host example is the file the build compiles and runs.
awk '/^```c$/ {inside = 1; next} inside && /^```$/ {exit} inside {print}' "$src/README.md" >"$work/readme_host.c"
if ! cmp -s "$work/readme_host.c" "$src/examples/first_host.c"; then
  fail "README.md's C block differs from examples/first_host.c:"
  diff -u "$src/examples/first_host.c" "$work/readme_host.c" >&2 || true
fi

# The presets' list and their format are given twice, once for the readers
# of the installed presets and of the Windows archive.
section() { awk -v heading="## $2" '/^## / {inside = ($0 == heading)} inside {print}' "$1"; }
for heading in Files Format "The \"asio\" object"; do
  if [ -z "$(section "$src/docs/virtual-drivers.md" "$heading")" ]; then
    fail "docs/virtual-drivers.md has no '## $heading' section"
  elif ! diff -u <(section "$src/docs/virtual-drivers.md" "$heading") \
    <(section "$src/share/virtual-drivers/README.md" "$heading") >"$work/section.diff"; then
    fail "the $heading sections of docs/virtual-drivers.md and share/virtual-drivers/README.md differ:"
    cat "$work/section.diff" >&2
  fi
done

# Every option of the build (its KEMOASIO_* cache variables, internal ones
# aside) has its row in docs/building.md's table.
while IFS= read -r option; do
  grep -q "^| \`$option\` |" "$src/docs/building.md" || fail "docs/building.md's table lacks the option $option"
done < <(sed -n 's/^\(KEMOASIO_[A-Z0-9_]*\):\(BOOL\|STRING\|PATH\|FILEPATH\)=.*/\1/p' "$build/CMakeCache.txt")

# The scratch folder the transcripts run in.
run="$work/run"
mkdir -p "$run/build" "$work/bin"
ln -s "$build" "$run/build/native"
ln -s "$src/share" "$run/share"
ln -s "$build/tools/kemoasio/kemoasio" "$work/bin/kemoasio"
echo '{"devices": []}' >"$run/none.json"
printf '{\n  "devices": [\n' >"$run/broken.json"
python3 - "$run" <<'EOF'
import math, struct, sys, wave

def write(name, channels, rate, samples):
    with wave.open(f"{sys.argv[1]}/{name}", "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(b"".join(struct.pack("<h", s) for s in samples))

def tone(rate):
    for n in range(rate):
        s = round(16384 * math.sin(2 * math.pi * 440 * n / rate))
        yield from (s, s)

write("tone.wav", 2, 48000, tone(48000))
write("cd.wav", 2, 44100, tone(44100))
write("r187.wav", 2, 187, tone(187))
write("r188.wav", 2, 188, tone(188))
write("loud.wav", 2, 48000, [32767 if (n // 48) % 2 else -32768 for n in range(2 * 24000)])
write("nine.wav", 9, 48000, [0] * 9 * 480)

with open(f"{sys.argv[1]}/big.json", "w") as f:
    names = lambda kind: ", ".join(f'"{kind} {c}"' for c in range(1, 129))
    f.write(f'{{"devices": [{{"name": "Big Console", "inputs": [{names("In")}], "outputs": [{names("Out")}]}}]}}\n')
EOF

# Splits the console blocks into cases: case N is N.where, N.cmd, N.expected.
mkdir -p "$work/cases"
for doc in "$src/README.md" "$src"/docs/*.md; do
  awk -v doc="${doc#"$src"/}" -v dir="$work/cases" '
    function close_case() { if (n != "") { close(dir "/" n ".expected") } }
    /^```console$/ { inside = 1; next }
    inside && /^```$/ { close_case(); inside = 0; n = ""; next }
    inside && /^\$ / {
      close_case()
      n = sprintf("%s-%04d", doc, NR); gsub("/", "_", n)
      print doc ":" NR > (dir "/" n ".where"); close(dir "/" n ".where")
      print substr($0, 3) > (dir "/" n ".cmd"); close(dir "/" n ".cmd")
      printf "" > (dir "/" n ".expected")
      next
    }
    inside && n != "" { print > (dir "/" n ".expected") }
  ' "$doc"
done

# What is compared: no progress line, no trailing blank line (they separate
# the cases of a block), the scratch folder as /home/me/kemo.
progress='^(record|play|loopback|demo) +[0-9]+\.[0-9] s( |$)'
comparable() { grep -Ev "$progress" | sed -e "s|$run|/home/me/kemo|g" -e :a -e '/^\n*$/{$d;N;ba' -e '}'; }

count=0
for cmd_file in "$work"/cases/*.cmd; do
  [ -e "$cmd_file" ] || break
  case_name=${cmd_file%.cmd}
  count=$((count + 1))
  # A transcript's command that no longer ends by itself fails its case
  # instead of holding up the whole check.
  (cd "$run" && env -u KEMOASIO_VIRTUAL_DRIVERS PATH="$work/bin:$PATH" \
    timeout --kill-after=5 60 bash -c "$(cat "$cmd_file")" </dev/null 2>&1) |
    comparable >"$case_name.actual" || true
  comparable <"$case_name.expected" >"$case_name.wanted" || true
  if ! cmp -s "$case_name.wanted" "$case_name.actual"; then
    fail "$(cat "$case_name.where"): \$ $(cat "$cmd_file") prints otherwise:"
    diff -u "$case_name.wanted" "$case_name.actual" >&2 || true
  fi
done
if [ "$count" -eq 0 ]; then
  fail "no console transcript found"
fi

if [ "$failures" -gt 0 ]; then
  echo "check_docs: $failures failure(s)" >&2
  exit 1
fi
echo "check_docs: README host example, presets list and format, build options, and $count transcripts match"
