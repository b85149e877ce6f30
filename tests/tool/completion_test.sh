#!/usr/bin/env bash
# The completion script of kemoasio, sourced into bash (and zsh) as a
# user's shell would, completes the subcommands, the options of each, their
# choices and files, skipping the values of options before the subcommand.
#   completion_test.sh KEMOASIO
set -euo pipefail
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
touch take.wav tone.flac
script=$("$tool" completion bash)
eval "$script"
complete -p kemoasio >/dev/null || { echo "completion: nothing registered for kemoasio"; exit 1; }
failures=0
# The words of a command line up to the cursor (the last word, which may be
# empty), and what the completion must offer there, in its order.
check() {
  local line=$1 want=$2
  read -ra COMP_WORDS <<<"$line"
  [[ $line == *" " ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _kemoasio
  local got="${COMPREPLY[*]}"
  if [ "$got" != "$want" ]; then
    echo "completion: '$line' offers '$got', not '$want'"
    failures=$((failures + 1))
  fi
}
check "kemoasio rec" "record"
check "kemoasio --virtual ftu pl" "play"
check "kemoasio --virtual play rec" "record"
check "kemoasio record --fo" "--format"
check "kemoasio record --format f" "flac"
check "kemoasio record --bits " "16 24 32 float"
check "kemoasio play --model ft" "ftu"
check "kemoasio play --js" "--json"
check "kemoasio record -o ta" "take.wav"
check "kemoasio play to" "tone.flac"
check "kemoasio completion " "bash zsh"
check "kemoasio help lo" "loopback"
check "kemoasio devices --l" "--log"
check "kemoasio --list" "--list-formats"
# Every option that record's help lists is completed.
for option in $("$tool" record --help | grep -o -- '--[a-z-]*' | sort -u); do
  read -ra offered <<<"$(COMP_WORDS=(kemoasio record "$option") COMP_CWORD=2 && _kemoasio && echo "${COMPREPLY[*]}")"
  printf '%s\n' "${offered[@]}" | grep -qx -- "$option" || {
    echo "completion: record's $option is not offered"
    failures=$((failures + 1))
  }
done

# zsh runs the same function through its bash layer (bashcompinit), on
# zsh's arrays and as its widget sets COMP_WORDS and COMP_CWORD. Outside a
# completion widget that layer's compgen (compadd) offers nothing, so a
# stand-in for compgen -W filters the words; file names are left to zsh.
"$tool" completion zsh >zsh-completion
zsh -f -c '
  autoload -U compinit && compinit -u -D
  source ./zsh-completion
  compgen() { local w; for w in ${=2}; do [[ $w == "$4"* ]] && print -r -- $w; done }
  failures=0
  check() {
    local want=$1; shift
    local -a COMP_WORDS COMPREPLY
    local COMP_CWORD=$(( $# - 1 ))
    COMP_WORDS=("$@")
    _kemoasio
    [[ "${COMPREPLY[*]}" == "$want" ]] || { print -r -- "completion (zsh): $* offers ${COMPREPLY[*]}, not $want"; (( failures++ )); }
  }
  check record kemoasio rec
  check play kemoasio --virtual ftu pl
  check flac kemoasio record --format f
  check --json kemoasio play --js
  check "bash zsh" kemoasio completion ""
  exit $failures
' || failures=$((failures + 1))
[ "$failures" -eq 0 ] || exit 1
echo "completion: all cases complete as expected, in bash and zsh"
