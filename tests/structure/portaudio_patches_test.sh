#!/usr/bin/env bash
# cmake/PortAudioPatches.cmake on copies of a PortAudio tree: the project's
# patches apply to it and leave the tree alone; several patches of one file
# apply in their order; a patch that does not apply, or is in the tree
# already, stops the run with the patch's name.
#   portaudio_patches_test.sh <repository> <PortAudio source tree>
set -uo pipefail
repo=$1 tree=$2
script=$repo/cmake/PortAudioPatches.cmake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
jack=src/hostapi/jack/pa_jack.c
report() { if [ "$1" = 0 ]; then echo "ok   $2"; else echo "FAIL $2"; failed=1; fi; }
# CMake wraps its messages: blanks and line ends become one blank.
patch_tree() { cmake -DSOURCE_DIR="$1" -DCOPY_DIR="$2" "${@:3}" -P "$script" 2>&1 | tr -s "[:space:]" " "; }

# The project's table on the given tree: a patched copy, the tree untouched.
before=$(sha256sum "$tree/$jack")
out=$(patch_tree "$tree" "$work/copy")
ok=1
[ "$(sha256sum "$tree/$jack")" = "$before" ] || ok=0
grep -q 'if( !stream->hostApi->jackIsDown )' "$work/copy/$jack" || ok=0
ls "$work/copy/src/hostapi/jack" | grep -qvx pa_jack.c && ok=0  # no .orig or .rej beside it
report $((1 - ok)) "the project's patches apply to $tree ($out)"

# Two patches of one file, the second written against the first's result:
# applied in the table's order they succeed, in the other order they fail.
mkdir -p "$work/two/a/src" "$work/two/b/src" "$work/patches" "$work/fixture/src"
printf 'one\n' >"$work/fixture/src/f.c"
printf 'two\n' >"$work/two/b/src/f.c"
printf 'three\n' >"$work/two/a/src/f.c"
(cd "$work" && diff -u fixture/src/f.c two/b/src/f.c) | sed '1,2c --- a/src/f.c\n+++ b/src/f.c' >"$work/patches/first.patch"
(cd "$work" && diff -u two/b/src/f.c two/a/src/f.c) | sed '1,2c --- a/src/f.c\n+++ b/src/f.c' >"$work/patches/second.patch"
out=$(patch_tree "$work/fixture" "$work/ordered" "-DPATCHES=src/f.c|first.patch|second.patch" -DPATCH_DIR="$work/patches")
status=$?
[ $status = 0 ] && [ "$(cat "$work/ordered/src/f.c")" = three ]
report $? "two patches of one file in their order (status $status, file: $(cat "$work/ordered/src/f.c" 2>/dev/null))"
out=$(patch_tree "$work/fixture" "$work/reversed" "-DPATCHES=src/f.c|second.patch|first.patch" -DPATCH_DIR="$work/patches")
status=$?
[ $status != 0 ] && [[ "$out" == *"$work/patches/second.patch does not apply to $work/fixture/src/f.c"* ]]
report $? "a patch out of order stops the run, naming it (status $status)"

# A tree whose pa_jack.c lacks the lines the patch changes, and one that has
# the patch already: both stop with the patch's name.
mkdir -p "$work/changed/src/hostapi/jack"
grep -v 'result = WaitCondition( stream->hostApi );' "$tree/$jack" >"$work/changed/$jack"
out=$(patch_tree "$work/changed" "$work/changed-copy")
status=$?
[ $status != 0 ] && [[ "$out" == *"portaudio-jack-stop-after-shutdown.patch does not apply to $work/changed/$jack"* ]]
report $? "a pa_jack.c the patch does not fit stops the run, naming the patch (status $status)"
out=$(patch_tree "$work/copy" "$work/twice")
status=$?
[ $status != 0 ] && [[ "$out" == *"portaudio-jack-stop-after-shutdown.patch does not apply"* ]]
report $? "a tree with the patch in it already stops the run (status $status)"
exit $failed
