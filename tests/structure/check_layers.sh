#!/usr/bin/env bash
# Fails when a file of the library includes a folder that its own folder may
# not include, or when a folder outside the back end uses PortAudio beyond
# what it may. Every folder of src/ and below is read. With --tool, the same
# for the kemoasio tool's folders (tools/kemoasio/), by the tool's table; the
# tool sees only the library's public headers and no PortAudio at all.
#
# Which folders a folder's files may include. A file follows the rule of the
# deepest folder of this table that contains it, so a subfolder that is not
# listed follows its parent's. A file may always include the files of its
# own rule's folder; any other folder must be listed by name: "backend" means
# the files of backend/ itself, not those of backend/portaudio/.
declare -A allowed=(
  [base]=""
  [virtual_model]=""
  [audio]="base"
  [backend]="base virtual_model"
  [backend/portaudio]="backend base"
  [backend/virtual]="backend base virtual_model"
  [devices]="base audio backend"
  [front]="base audio backend devices"
)
declare -A tool_allowed=(
  [base]=""
  [files]="base"
  [device]="base"
  [engine]="base files device"
  [cli]="base files device"
  [commands]="base files device engine cli"
)
# PortAudio: the back end and its drivers use all of it; the device model
# none at all; every other folder only portaudio.h's error codes and
# callback types (no pa_*.h host API header, no Pa_ call).
#
# Usage: check_layers.sh SRC_DIR            checks the library's tree
#        check_layers.sh --tool TOOL_DIR    checks the tool's tree (its top folder's main.cpp may include any)
#        check_layers.sh --self-test        shows that the check catches what it should
set -euo pipefail

tree=library
use_tool_table() {
  tree=tool
  unset allowed
  declare -gA allowed
  local key
  for key in "${!tool_allowed[@]}"; do allowed[$key]=${tool_allowed[$key]}; done
}

# The table entry whose rule a folder (relative to src/) follows; empty when
# no entry contains it.
rule_of() {
  local folder=$1
  while [ -n "$folder" ]; do
    [ -n "${allowed[$folder]+set}" ] && { echo "$folder"; return; }
    [ "${folder%/*}" = "$folder" ] && break
    folder=${folder%/*}
  done
  echo ""
}

# Whether files following rule $1 may include the files of folder $2.
may_include() {
  local rule=$1 target=$2 entry
  [ "$target" = "$rule" ] && return 0
  for entry in ${allowed[$rule]}; do [ "$entry" = "$target" ] && return 0; done
  return 1
}

# The folders a file names in its quoted includes ("backend/virtual/x.h"
# gives backend/virtual); includes of the same folder or of the public
# headers name none.
included_folders() {
  sed -n 's|^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([a-z_/]*\)/[^/"]*".*|\1|p' "$1"
}

# The file's text without string literals and line comments: log texts and
# comments name PortAudio's calls and types.
code_of() { sed 's/"[^"]*"//g; s|//.*||' "$1"; }

check() {
  local src=$1 bad=0 file rel folder rule included target
  while IFS= read -r -d '' folder; do
    rel=${folder#"$src"/}
    if [ -z "$(rule_of "$rel")" ]; then
      echo "layering: $rel/ is in no folder of the table"
      bad=1
    fi
  done < <(find "$src" -mindepth 1 -type d -print0)

  while IFS= read -r -d '' file; do
    rel=${file#"$src"/}
    rule=$(rule_of "${rel%/*}")
    [ -n "$rule" ] || continue  # reported above
    while IFS= read -r included; do
      target=$(rule_of "$included")
      if [ -z "$target" ]; then
        echo "layering: $rel includes $included/, which is in no folder of the table"
        bad=1
      elif ! may_include "$rule" "$target"; then
        echo "layering: $rel includes $included/; $rule/ may include only: ${allowed[$rule]:-nothing}"
        bad=1
      fi
    done < <(included_folders "$file")

    case $tree:$rule in
      tool:*)
        if code_of "$file" | grep -qE '#[[:space:]]*include[[:space:]]*<(portaudio|pa_[a-z_]*)\.h>|\bPa_[A-Z][A-Za-z]*[[:space:]]*\('; then
          echo "layering: $rel uses PortAudio; the tool sees only the library's public headers"
          bad=1
        fi
        ;;
      library:backend | library:backend/*) ;;
      library:virtual_model)
        if code_of "$file" | grep -qE '#[[:space:]]*include[[:space:]]*<(portaudio|pa_[a-z_]*)\.h>|\b(Pa|pa)[A-Z_][A-Za-z_]*'; then
          echo "layering: $rel uses PortAudio; virtual_model/ uses none of it"
          bad=1
        fi
        ;;
      *)
        if code_of "$file" | grep -qE '#[[:space:]]*include[[:space:]]*<pa_[a-z_]*\.h>|\bPa_[A-Z][A-Za-z]*[[:space:]]*\('; then
          echo "layering: $rel uses PortAudio directly; only backend/ may"
          bad=1
        fi
        ;;
    esac
  done < <(find "$src" -mindepth 2 -type f -print0)
  return $bad
}

if [ "${1:-}" = --self-test ]; then
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  # expect accepted|caught WHAT FILE TEXT: writes the one file into a tree
  # that is otherwise clean, and checks the verdict.
  expect() {
    local verdict=$1 what=$2 file=$3 text=$4 result
    rm -rf "$tmp/src" && mkdir -p "$tmp/src/base"
    if [ "$tree" = library ]; then mkdir -p "$tmp/src/front"; fi
    mkdir -p "$(dirname "$tmp/src/$file")"
    printf '%s\n' "$text" >"$tmp/src/$file"
    if check "$tmp/src" >/dev/null; then result=accepted; else result=caught; fi
    if [ "$result" != "$verdict" ]; then
      echo "self-test: $what ($file: $text) was $result"
      exit 1
    fi
  }
  expect accepted "a downward include" devices/ok.cpp '#include "base/log.h"'
  expect accepted "an include of the folder's own files" backend/virtual/ok.cpp '#include "backend/virtual/clock.h"'
  expect accepted "a driver's include of the dispatcher" backend/portaudio/ok.cpp '#include "backend/driver.h"'
  expect accepted "a subfolder's include of its parent's files" devices/sub/ok.cpp '#include "devices/open.h"'
  expect accepted "portaudio.h's error codes above the back end" devices/ok.cpp 'int f() { return paNoError; }'
  expect accepted "a PortAudio call named in a log text" front/ok.cpp 'void f() { write("Pa_StartStream failed"); }'
  expect caught "an upward include" devices/up.cpp '#include "front/start_stop.h"'
  expect caught "an include between siblings" audio/side.cpp '#include "backend/backend.h"'
  expect caught "one driver including another" backend/virtual/side.cpp '#include "backend/portaudio/driver.h"'
  expect caught "backend/'s own files including a driver's subfolder" backend/down.cpp '#include "backend/virtual/clock.h"'
  expect caught "an upward include from a subfolder" devices/sub/up.cpp '#include "front/start_stop.h"'
  expect caught "an include of a folder not in the table" devices/odd.cpp '#include "tools/x.h"'
  expect caught "a folder not in the table" extra/x.cpp 'int x;'
  expect caught "a PortAudio call above the back end" devices/pa.cpp 'int f() { return Pa_StartStream(nullptr); }'
  expect caught "a PortAudio host API header above the back end" front/pa.cpp '#include <pa_asio.h>'
  expect caught "PortAudio in the device model" virtual_model/pa.cpp '#include <portaudio.h>'
  expect caught "a PortAudio type in the device model" virtual_model/pa.h 'PaError parse();'
  expect accepted "PortAudio named in a comment of the device model" virtual_model/ok.h 'int parse();  // mapped to PaError'
  use_tool_table
  expect accepted "a tool command's include of the engine" commands/ok.cpp '#include "engine/engine.h"'
  expect accepted "the tool's files including its base" files/ok.cpp '#include "base/errors.h"'
  expect caught "the tool's engine including a command" engine/up.cpp '#include "commands/commands.h"'
  expect caught "the tool's files including the device plan" files/side.cpp '#include "device/session.h"'
  expect caught "the tool including the library's inside" device/inside.cpp '#include "front/exports.h"'
  expect caught "PortAudio in the tool" device/pa.cpp '#include <portaudio.h>'
  expect caught "a folder of the tool not in the table" extra/x.cpp 'int x;'
  echo "self-test: passed"
  exit 0
fi

if [ "${1:-}" = --tool ]; then
  use_tool_table
  shift
fi
check "$1"
echo "layering: every include of the $tree follows the table"
