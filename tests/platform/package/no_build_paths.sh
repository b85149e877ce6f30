#!/usr/bin/env bash
# No shipped file names a path of the machine that built it. Checks every
# file (and every link's target) of a folder (a Linux install, packages
# unpacked into a root), of a .zip (the Windows archive) or of a .deb:
#   - no file, debug information and debug-link names included, holds one
#     of the PATHs given (the repository, the build folder, any other
#     folder the build read from);
#   - outside the debug information (which names the system's headers, for
#     a debugger), no binary holds a folder a build runs in (/home, /tmp,
#     /root, /srv, /work, /mnt, /build), and no Windows binary any Unix
#     folder at all; nor does a pkg-config or CMake file. The binaries are
#     executables, shared and static libraries and import libraries.
# Documents, presets and sources are checked for the PATHs only: a source
# tree may well mention /tmp.
#   no_build_paths.sh FOLDER|ARCHIVE.zip|PACKAGE.deb PATH...
set -euo pipefail
target=$1
shift
[ "$#" -gt 0 ] || { echo "usage: no_build_paths.sh FOLDER|ARCHIVE.zip|PACKAGE.deb PATH..."; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
if [ -d "$target" ]; then
  root=$(cd "$target" && pwd)
else
  root=$work/root
  mkdir "$root"
  case $target in
    *.zip) unzip -q "$target" -d "$root" ;;
    *.deb) dpkg-deb -x "$target" "$root" ;;
    *) echo "no build paths: $target is no folder, .zip or .deb"; exit 2 ;;
  esac
fi

given=()
for path in "$@"; do given+=(-e "$path"); done
build_folders='(^|[^A-Za-z0-9_.])/(home|tmp|root|srv|work|mnt|build)/'
any_unix_folder='(^|[^A-Za-z0-9_.])/(usr|home|tmp|root|opt|srv|work|mnt|build)/'

# The object format of a binary (elf64-x86-64, pei-i386, pe-i386...), empty for other files.
object_format() {
  case $(head -c 7 "$1" | tr -d '\0' | od -An -c | tr -d ' \n') in
    177ELF* | MZ* | '!<arch>') objdump -f "$1" 2>/dev/null | sed -n 's/.*file format //p' | head -n 1 ;;
  esac
}

report() {  # file, what was found, the lines
  echo "no build paths: ${1#"$root"/} holds $2:"
  sed 's/^/    /' "$3" | head -n 5
  found=1
}

found=0 files=0
while IFS= read -r -d '' link; do
  if readlink "$link" | grep -F "${given[@]}" >"$work/hits"; then report "$link" "a link to a build path" "$work/hits"; fi
done < <(find "$root" -type l -print0)
while IFS= read -r -d '' file; do
  files=$((files + 1))
  if strings -a "$file" | grep -F "${given[@]}" >"$work/hits"; then report "$file" "a build path" "$work/hits"; fi
  format=$(object_format "$file")
  pattern=$build_folders
  case $format in pe* | pei*) pattern=$any_unix_folder ;; esac
  if [ -n "$format" ]; then
    cp "$file" "$work/stripped"
    # What objcopy cannot rewrite (an import library's short import members)
    # is checked whole.
    objcopy --strip-debug "$work/stripped" 2>/dev/null || cp "$file" "$work/stripped"
    if strings -a "$work/stripped" | grep -E "$pattern" >"$work/hits"; then report "$file" "a build machine's folder" "$work/hits"; fi
  elif [[ $file == *.pc || $file == *.cmake ]]; then
    if grep -E "$build_folders" "$file" >"$work/hits"; then report "$file" "a build machine's folder" "$work/hits"; fi
  fi
done < <(find "$root" -type f -print0)
[ "$files" -gt 0 ] || { echo "no build paths: no files in $target"; exit 1; }
[ "$found" -eq 0 ] || exit 1
echo "no build paths: none in the $files files of $target"
