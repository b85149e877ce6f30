#!/usr/bin/env bash
# scripts/ctest-wine on small ctest projects whose tests fail in each way
# it tells apart: it gives a second start only to a test that died by
# SIGSEGV before printing anything but Wine's own lines, names every such
# test, and fails at once on anything else.
#   ctest_wine_test.sh <repository>
set -uo pipefail
repo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# A project of one test per "name=behaviour" argument. Behaviours:
#   pass, fail (prints and exits 1), segv (SIGSEGV, nothing printed),
#   segv-once (SIGSEGV with nothing printed on its first start, then passes),
#   segv-once-wine (the same, leaving a "wine: ..." line first),
#   segv-printed (prints a line of its own, then SIGSEGV),
#   wine-fault (Wine's "Unhandled page fault" line, then exit status 5).
project() {
  local dir=$1; shift
  mkdir -p "$dir"
  {
    echo 'cmake_minimum_required(VERSION 3.25)'
    echo 'project(fixture NONE)'
    echo 'enable_testing()'
    for entry in "$@"; do
      echo "add_test(NAME \"${entry%%=*}\" COMMAND sh ${dir}/run.sh ${entry##*=} \"${dir}/${entry%%=*}.started\")"
    done
  } >"$dir/CMakeLists.txt"
  cat >"$dir/run.sh" <<'SH'
marker=$(printf '%s' "$2" | tr '/' '_')
case $1 in
  pass) echo "ran" ;;
  fail) echo "expected 1, got 2"; exit 1 ;;
  segv) kill -SEGV $$ ;;
  segv-once) [ -e "$marker" ] && { echo "ran"; exit 0; }; : >"$marker"; kill -SEGV $$ ;;
  segv-once-wine) [ -e "$marker" ] && { echo "ran"; exit 0; }; : >"$marker"
                  echo "wine: could not load kernel32.dll, status c0000135" >&2; kill -SEGV $$ ;;
  segv-printed) echo "[ RUN      ] Host.Opens"; kill -SEGV $$ ;;
  wine-fault) echo "wine: Unhandled page fault on read access to 00000000 at address 7BC5B5C2 (thread 0024), starting debugger..." >&2; exit 5 ;;
esac
SH
  cmake -S "$dir" -B "$dir/build" >/dev/null || exit 1
}

# expect <case> <exit status wanted> <tests named as second starts, space-separated> -- <tests>
expect() {
  local name=$1 want=$2 retried=$3; shift 4
  local dir=$work/$name
  project "$dir" "$@"
  local out status
  out=$(cd "$dir/build" && bash "$repo/scripts/ctest-wine" -j 4 2>&1)
  status=$?
  local named
  named=$(printf '%s\n' "$out" | sed -n 's/^ctest-wine: needed a second start: //p' | sort | paste -sd' ')
  local wanted
  wanted=$(printf '%s\n' $retried | sort | paste -sd' ')
  if [ "$status" -ne "$want" ] || [ "$named" != "$wanted" ]; then
    echo "FAIL $name: status $status (wanted $want), second starts '$named' (wanted '$wanted')"
    printf '%s\n' "$out" | sed 's/^/    /'
    failed=1
  else
    echo "ok   $name: status $status, second starts '$named'"
  fi
}

expect all-pass         0 ""                  -- a=pass b=pass
expect start-crash      0 "Wine.start/1"      -- a=pass "Wine.start/1=segv-once"
expect start-crash-wine 0 "b c"               -- a=pass b=segv-once-wine c=segv-once
expect crash-twice      8 "b"                 -- a=pass b=segv
expect crash-in-test    8 ""                  -- a=pass b=segv-printed
expect plain-failure    8 ""                  -- a=pass b=fail c=segv-once
expect windows-fault    8 ""                  -- a=pass b=wine-fault
exit "$failed"
