#!/usr/bin/env bash
# The manual page the build generates renders without a warning of groff
# or man, and names every subcommand and every option their help lists
# (the text compared with its runs of spaces, which justifying makes, as one).
#   man_page_test.sh KEMOASIO MAN_PAGE
set -euo pipefail
tool=$1
page=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
groff -man -Tutf8 -ww -z "$page" 2>"$work/warnings"
if [ -s "$work/warnings" ]; then
  cat "$work/warnings"
  echo "man page: groff warns"
  exit 1
fi
MANWIDTH=80 MAN_KEEP_FORMATTING= man -l "$page" 2>"$work/man.err" | col -b | tr -s " " >"$work/page.txt"
[ ! -s "$work/man.err" ] || { cat "$work/man.err"; echo "man page: man -l complains"; exit 1; }
failures=0
expect() {
  grep -qF -- "$1" "$work/page.txt" || {
    echo "man page: no '$1' ($2)"
    failures=$((failures + 1))
  }
}
expect "kemoasio - record from and play to" "the NAME line"
expect "EXIT STATUS" "the help's exit statuses"
expect "KEMOASIO_VIRTUAL_DRIVERS" "the environment"
subcommands=$("$tool" --help | sed -n '/^Subcommands:/,/^$/p' | awk 'NF > 1 {print $1}')
[ -n "$subcommands" ] || { echo "man page: kemoasio --help lists no subcommand"; exit 1; }
for sub in $subcommands; do
  expect "kemoasio $sub" "a section of the subcommand"
  for option in $("$tool" "$sub" --help | grep -o -- '--[a-z-]*' | sort -u); do expect "$option" "an option of $sub"; done
done
[ "$failures" -eq 0 ] || exit 1
echo "man page: renders clean, with every subcommand and option"
