# shellcheck shell=bash
# Where the builds take their third-party sources from; sourced by
# scripts/fetch-portaudio, scripts/build-windows and scripts/build-windows-tool.
# By default: Debian's source packages through apt-get source (a deb-src
# entry, which scripts/setup adds) and the header-only libraries installed in
# /usr/include (nlohmann/json, CLI11). With KEMOASIO_THIRD_PARTY_SOURCES=DIR
# (the source/ folder of a Windows release archive holds all of it) they come
# from DIR instead, with no network: each source package as its .dsc and the
# files it lists, unpacked by dpkg-source, and DIR/include/ holding the
# nlohmann/ and CLI/ header folders.
if [ -n "${KEMOASIO_THIRD_PARTY_SOURCES:-}" ]; then
  KEMOASIO_THIRD_PARTY_SOURCES=$(cd "$KEMOASIO_THIRD_PARTY_SOURCES" && pwd)
  export KEMOASIO_THIRD_PARTY_SOURCES
fi

# Unpacks the source packages named into the current folder, as apt-get
# source does: each package's files beside its unpacked tree.
unpack_source_packages() {
  [ -n "${KEMOASIO_THIRD_PARTY_SOURCES:-}" ] || { apt-get source -qq "$@"; return; }
  local package dsc
  for package in "$@"; do
    dsc=$(find "$KEMOASIO_THIRD_PARTY_SOURCES" -maxdepth 1 -name "${package}_*.dsc" | sort | tail -n 1)
    [ -n "$dsc" ] || { echo "no ${package}_*.dsc in $KEMOASIO_THIRD_PARTY_SOURCES" >&2; return 1; }
    cp "$KEMOASIO_THIRD_PARTY_SOURCES/${package}"_* .
    dpkg-source -x "$(basename "$dsc")" || return 1
  done
}

# The folder that holds nlohmann/ and CLI/.
header_only_include_dir() {
  if [ -n "${KEMOASIO_THIRD_PARTY_SOURCES:-}" ]; then echo "$KEMOASIO_THIRD_PARTY_SOURCES/include"; else echo /usr/include; fi
}
