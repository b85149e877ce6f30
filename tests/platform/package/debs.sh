#!/usr/bin/env bash
# The Debian packages (cmake/Packages.cmake) of a build configured for them
# (the deb preset), built with CPack and used as a user would:
#   1. exactly the three packages, and every file `cmake --install` puts in
#      place in exactly one of them;
#   2. their Depends resolve against Debian's archive on a system with
#      nothing installed (apt-get's simulation with an empty package
#      database), and name the package of every library each binary links;
#   3. unpacked by dpkg into a clean folder root (a database of its own; the
#      maintainer scripts, which only run ldconfig, are left out: they need
#      a chroot with a shell, and a fresh Debian system made for them takes
#      minutes), the examples built against that root with find_package and
#      with pkg-config and run on its presets, and its tool run;
#   4. the notices: LICENSE and THIRD-PARTY in the library's package;
#   5. no build path in any file of the packages (no_build_paths.sh).
#   debs.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../../.." && pwd)
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "debs: $*"; exit 1; }

rm -rf "$build/packages"
(cd "$build" && cpack) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack failed"; }
packages=("$build"/packages/*.deb)
names=$(for deb in "${packages[@]}"; do dpkg-deb -f "$deb" Package; done | sort | tr '\n' ' ')
major=$(sed -n 's/^CMAKE_PROJECT_VERSION_MAJOR:STATIC=//p' "$build/CMakeCache.txt")
[ "$names" = "kemoasio libkemoasio-dev libkemoasio$major " ] || fail "the packages are $names"
for deb in "${packages[@]}"; do echo "debs: $(basename "$deb"), $(stat -c %s "$deb") bytes"; done

# 1. The packages hold what the install holds, each file once.
cmake --install "$build" --prefix "$work/install" >/dev/null
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
(cd "$work/install" && find . ! -type d | sed "s#^\.#.$prefix#" | sort) >"$work/installed"
for deb in "${packages[@]}"; do dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' || true; done | sort >"$work/packaged"
if ! diff "$work/installed" "$work/packaged" >"$work/diff"; then
  sed 's/^/    /' "$work/diff"
  fail "the packages do not hold what the install does, each file once (< install only, > packages)"
fi

# 2. Depends: resolvable on a system with nothing installed yet...
: >"$work/empty-status"
apt-get install --simulate -o Dir::State::status="$work/empty-status" "${packages[@]}" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log"; fail "apt cannot install the packages on an empty system"; }
# ... and naming the package of each library a binary links, or a package of ours.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
dpkg --root="$root" --force-not-root --force-depends --unpack "${packages[@]}" >"$work/dpkg.log" 2>&1 ||
  { cat "$work/dpkg.log"; fail "dpkg cannot unpack the packages into a clean root"; }
# The package of a system library, under whichever of the merged /usr's
# names dpkg has it.
system_owner() {
  local real name
  real=$(readlink -f "$1")
  for name in "$1" "$real" "${real#/usr}"; do
    dpkg -S "$name" 2>/dev/null | sed -n '1s/:.*//p' | grep . && return 0
  done
  return 1
}
for deb in "${packages[@]}"; do
  package=$(dpkg-deb -f "$deb" Package)
  depends=" $(dpkg-deb -f "$deb" Depends | sed -E 's/\([^)]*\)//g; s/[,|]/ /g') "
  while read -r file; do
    [ -f "$root$file" ] && [ ! -L "$root$file" ] && [ "$(head -c 4 "$root$file" | od -An -c | tr -d ' ')" = 177ELF ] || continue
    for soname in $(readelf -d "$root$file" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      ours=$(find "$root/usr/lib" -name "$soname" -print -quit)
      if [ -n "$ours" ]; then
        owner=$(dpkg --root="$root" -S "${ours#"$root"}" | cut -d: -f1)
      else
        system=$(ldconfig -p | awk -v n="$soname" '$1 == n && /x86-64/ && !found {print $NF; found = 1}')
        [ -n "$system" ] || fail "$file links $soname, which is on no path of this system"
        owner=$(system_owner "$system") || fail "$file links $system, which is no package's"
      fi
      [ "$owner" = "$package" ] || [[ $depends == *" $owner "* ]] ||
        fail "$package: $file links $soname (package $owner), which its Depends does not name"
    done
  done < <(dpkg --root="$root" -L "$package")
done
echo "debs: the Depends resolve on an empty Debian system and name every library linked"

# 3. The examples against the clean root, and its tool.
usr=$root$prefix
pcdir=$(dirname "$(find "$usr" -name kemoasio.pc)")
PKG_CONFIG_PATH=$pcdir cmake -S "$here/examples" -B "$work/examples" -DCMAKE_PREFIX_PATH="$usr" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "the examples do not configure"; }
cmake --build "$work/examples" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "the examples do not build"; }
export KEMOASIO_VIRTUAL_DRIVERS=$usr/share/kemoasio/virtual-drivers/ftu.json
expected=$(printf 'recorded 48000 frames from mic 1-2\nfirst frame 0 16777216, last frame 47999 16825215')
for way in cmake pkgconfig; do
  bin=$work/examples
  # Whole outputs first: grep -q stopping early would break the pipe.
  libraries=$(ldd "$bin/first_host_$way")
  grep -q "=> $usr/lib/.*/libKemoASIO.so" <<<"$libraries" || fail "first_host_$way does not load the root's library"
  out=$("$bin/hello_host_$way")
  grep -q '^found M-Audio Fast Track Ultra as device' <<<"$out" || fail "hello_host_$way finds no Fast Track Ultra"
  out=$("$bin/first_host_$way")
  [ "$(tail -n 2 <<<"$out")" = "$expected" ] || fail "first_host_$way did not record its second"
  out=$("$bin/record_play_$way")
  grep -Eq '^recorded [1-9][0-9]* frames from mic 1-2, played [1-9][0-9]* frames' <<<"$out" ||
    fail "record_play_$way did not record and play"
done
unset KEMOASIO_VIRTUAL_DRIVERS
"$usr/bin/kemoasio" --log devices --virtual ftu >"$work/tool.log" 2>&1 || { cat "$work/tool.log"; fail "the packaged tool failed"; }
grep -q "virtual drivers from $usr/share/kemoasio/virtual-drivers/ftu.json" "$work/tool.log" ||
  { cat "$work/tool.log"; fail "the packaged tool did not take the packaged preset"; }
echo "debs: the examples built against the unpacked packages (find_package, pkg-config) and the tool ran"

# 4. The notices, in the library's package: the licence, and THIRD-PARTY naming
# each component built into or loaded by a packaged binary, with its version
# and a licence text (the PortAudio and LGPL texts stand for the rest).
doc=$root$prefix/share/doc/kemoasio
cmp -s "$doc/LICENSE" "$repo/LICENSE" || fail "the packages hold no LICENSE in share/doc/kemoasio"
dpkg --root="$root" -S "$prefix/share/doc/kemoasio/THIRD-PARTY" | grep -q "^libkemoasio$major:" ||
  fail "THIRD-PARTY is not in libkemoasio$major"
for component in "PortAudio [0-9]" "nlohmann/json [0-9]" "CLI11 [0-9]" "libsndfile [0-9]" "libsamplerate [0-9]" \
                 "FLAC [0-9]" "Ogg [0-9]" "Vorbis [0-9]" "Opus [0-9]" "mpg123 [0-9]" "LAME"; do
  grep -q "^$component" "$doc/THIRD-PARTY" || fail "THIRD-PARTY does not name ${component% *} with its version"
done
for text in "Permission is hereby granted, free of charge" "GNU LESSER GENERAL PUBLIC LICENSE"; do
  grep -q "$text" "$doc/THIRD-PARTY" || fail "THIRD-PARTY lacks the licence text with \"$text\""
done
echo "debs: share/doc/kemoasio holds LICENSE and THIRD-PARTY, which names every component with its version"

# 5. No build path in the packages.
bash "$here/no_build_paths.sh" "$root" "$repo" "$build"
