# THIRD-PARTY for the Linux install: every component built into the library
# and the tool, or loaded by them, with its version and licence text, written
# at configure time into the build folder and installed beside LICENSE. The
# texts are Debian's copyright files of the packages the build used
# (/usr/share/doc/<package>/copyright) or, for PortAudio compiled from a
# source tree, the tree's own LICENSE.txt; on a system without those files
# the entry names the component and says where its licence is.
# (The Windows archive writes its own, scripts/package-windows.)
set(_kemo_tp ${PROJECT_BINARY_DIR}/THIRD-PARTY)
set(_kemo_tp_rule "------------------------------------------------------------------------------")

# One component: its heading (name, version), what it is in, then the licence
# text from the first of the files given that exists.
function(kemo_third_party name version used_in)
  set(_heading "${name}")
  if(version)
    string(APPEND _heading " ${version}")
  endif()
  file(APPEND ${_kemo_tp} "${_kemo_tp_rule}\n${_heading}\n${used_in}\n\n")
  foreach(_text IN LISTS ARGN)
    if(EXISTS "${_text}")
      file(READ "${_text}" _licence)
      file(APPEND ${_kemo_tp} "${_licence}\n")
      return()
    endif()
  endforeach()
  file(APPEND ${_kemo_tp} "Its licence text is in its sources (this system has no copy of it).\n\n")
endfunction()

file(WRITE ${_kemo_tp} "KemoASIO ${PROJECT_VERSION} for Linux: the components in its binaries and their licences

KemoASIO itself (libKemoASIO.so, libKemoASIORingBuffer, the headers, the
kemoasio tool): MIT, see LICENSE.

")

if(KEMOASIO_PORTAUDIO STREQUAL "system")
  kemo_third_party("PortAudio" "${KEMO_SYSTEM_PORTAUDIO_VERSION}"
    "The system's libportaudio.so.2, which libKemoASIO.so links. MIT style licence."
    /usr/share/doc/libportaudio2/copyright)
else()
  # The version PortAudio reports, from its own front end, and Debian's
  # package version when the tree is Debian's unpacked source package.
  file(STRINGS "${KEMO_PORTAUDIO_TREE}/src/common/pa_front.c" _kemo_pa_defines
       REGEX "^#define paVersion(Major|Minor|SubMinor) +[0-9]+")
  set(_kemo_pa_version "")
  foreach(_part Major Minor SubMinor)
    string(REGEX MATCH "paVersion${_part} +([0-9]+)" _ "${_kemo_pa_defines}")
    list(APPEND _kemo_pa_version "${CMAKE_MATCH_1}")
  endforeach()
  list(JOIN _kemo_pa_version "." _kemo_pa_version)
  get_filename_component(_kemo_pa_parent "${KEMO_PORTAUDIO_TREE}" DIRECTORY)
  file(GLOB _kemo_pa_dsc "${_kemo_pa_parent}/portaudio19_*.dsc")
  if(_kemo_pa_dsc)
    list(GET _kemo_pa_dsc 0 _kemo_pa_dsc)
    get_filename_component(_kemo_pa_dsc "${_kemo_pa_dsc}" NAME)
    string(REGEX REPLACE "^portaudio19_(.*)\\.dsc$" "\\1" _kemo_pa_debian "${_kemo_pa_dsc}")
    string(APPEND _kemo_pa_version " (Debian's portaudio19 ${_kemo_pa_debian} source package)")
  endif()
  file(GLOB _kemo_pa_patches RELATIVE "${PROJECT_SOURCE_DIR}/cmake/patches" "${PROJECT_SOURCE_DIR}/cmake/patches/portaudio-*.patch")
  list(JOIN _kemo_pa_patches "\n  " _kemo_pa_patches)
  kemo_third_party("PortAudio" "${_kemo_pa_version}"
    "Compiled into libKemoASIO.so (JACK and ALSA host APIs), with this project's
patches (cmake/patches/ in its source) applied where they touch the files
built:\n  ${_kemo_pa_patches}\nMIT style licence:"
    "${KEMO_PORTAUDIO_TREE}/LICENSE.txt" /usr/share/doc/libportaudio2/copyright)
endif()

kemo_third_party("nlohmann/json" "${nlohmann_json_VERSION}"
  "Header-only, compiled into libKemoASIO.so (the virtual driver descriptions). MIT:"
  /usr/share/doc/nlohmann-json3-dev/copyright)

if(TARGET kemoasio)
  find_package(CLI11 CONFIG QUIET)
  kemo_third_party("CLI11" "${CLI11_VERSION}"
    "Header-only, compiled into the kemoasio tool (its command line). BSD 3-clause:"
    /usr/share/doc/libcli11-dev/copyright)
  # The tool links the system's libsndfile and libsamplerate; libsndfile, as
  # Debian builds it, loads the codec libraries after them. Each row: the
  # name, its pkg-config module (for the version, empty: none), Debian's
  # runtime package (for the copyright file), what it is in the tool.
  set(_kemo_tool_libs
    "libsndfile|sndfile|libsndfile1|Linked by the kemoasio tool (reading and writing sound files). GNU LGPL 2.1 or later:"
    "libsamplerate|samplerate|libsamplerate0|Linked by the kemoasio tool (rate conversion). BSD 2-clause:"
    "FLAC|flac|libflac12|Loaded by libsndfile (FLAC files). BSD 3-clause (libFLAC):"
    "Ogg|ogg|libogg0|Loaded by libsndfile (Ogg containers). BSD 3-clause:"
    "Vorbis|vorbis|libvorbis0a|Loaded by libsndfile (Vorbis). BSD 3-clause:"
    "Opus|opus|libopus0|Loaded by libsndfile (Opus). BSD 3-clause:"
    "mpg123|libmpg123|libmpg123-0|Loaded by libsndfile (MPEG audio decoding). GNU LGPL 2.1:"
    "LAME||libmp3lame0|Loaded by libsndfile (MPEG layer III encoding). GNU LGPL 2 or later:")
  foreach(_row IN LISTS _kemo_tool_libs)
    string(REPLACE "|" ";" _row "${_row}")
    list(GET _row 0 _name)
    list(GET _row 1 _module)
    list(GET _row -2 _package)
    list(GET _row -1 _used_in)
    set(_version "")
    if(_module)
      pkg_check_modules(KEMO_TP_${_name} QUIET ${_module})
      set(_version "${KEMO_TP_${_name}_VERSION}")
    endif()
    kemo_third_party("${_name}" "${_version}" "${_used_in}" /usr/share/doc/${_package}/copyright)
  endforeach()
  # Debian's copyright files name the GNU licences by their file in
  # common-licenses: their texts, once each.
  kemo_third_party("GNU Lesser General Public License" "version 2.1"
    "The text of the LGPL 2.1 (libsndfile, mpg123; LAME: version 2 or later):"
    /usr/share/common-licenses/LGPL-2.1)
endif()

install(FILES ${_kemo_tp} DESTINATION ${KEMOASIO_INSTALL_DOCDIR} COMPONENT runtime)
