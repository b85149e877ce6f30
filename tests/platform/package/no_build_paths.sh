#!/usr/bin/env bash
# No shipped binary of the archive names a path of the machine that built it
# (the repository, the build folder, or any Unix folder): strings over each
# .exe and .dll (the separate debug files may, as debuggers use them).
#   no_build_paths.sh KemoASIO-<version>-win32.zip (or -win64.zip) REPOSITORY BUILD_DIR
set -euo pipefail
zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
repo=$2 build=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && unzip -q "$zip")
found=0
while IFS= read -r -d '' binary; do
  if strings -a "$binary" | grep -F -e "$repo" -e "$build" >"$work/hits" ||
     strings -a "$binary" | grep -E '(^|[^A-Za-z0-9_.])/(usr|home|tmp|root|opt|srv|work|mnt|build)/' >"$work/hits"; then
    echo "no build paths: ${binary#"$work"/} holds:"
    sed 's/^/    /' "$work/hits" | head -n 5
    found=1
  fi
done < <(find "$work" -type f \( -name '*.exe' -o -name '*.dll' \) -print0)
[ "$found" -eq 0 ] || exit 1
echo "no build paths: none in the archive's binaries"
