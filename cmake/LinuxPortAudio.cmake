# PortAudio for the Linux build (KEMOASIO_PORTAUDIO=source, the default):
# compiled here from a PortAudio V19 source tree, with the project's patches
# (cmake/PortAudioPatches.cmake), into the static library kemo_portaudio,
# which is linked into libKemoASIO.so, so the library does not load the
# system's libportaudio.so.2. Its host APIs are JACK and
# ALSA, as in Debian's own build (which also has OSS, left out here).
#
# PortAudio's assertions are compiled out (NDEBUG): in a release build they
# abort the host's process where PortAudio meets a state it did not expect,
# such as a JACK server that died under it, and the host is better served by
# the error codes PortAudio returns.
#
# The sources are any PortAudio V19 tree with the JACK and ALSA host APIs,
# named by KEMOASIO_PORTAUDIO_SOURCE_DIR; by default Debian's portaudio19
# sources, which scripts/fetch-portaudio (run by scripts/setup) unpacks into
# build/portaudio-src/. The configure itself fetches nothing: it needs no
# package manager, root or network.
set(KEMOASIO_PORTAUDIO_SOURCE_DIR "" CACHE PATH
    "PortAudio V19 sources (the folder with include/portaudio.h); empty: build/portaudio-src/portaudio19-*")

set(KEMO_PORTAUDIO_TREE "${KEMOASIO_PORTAUDIO_SOURCE_DIR}")
if(NOT KEMO_PORTAUDIO_TREE)
  file(GLOB _kemo_pa_found LIST_DIRECTORIES true "${PROJECT_SOURCE_DIR}/build/portaudio-src/portaudio19-*/include/portaudio.h")
  if(NOT _kemo_pa_found)
    message(FATAL_ERROR "No PortAudio sources in ${PROJECT_SOURCE_DIR}/build/portaudio-src/: run scripts/fetch-portaudio "
                        "(Debian's portaudio19 sources), set KEMOASIO_PORTAUDIO_SOURCE_DIR to a PortAudio V19 source "
                        "tree, or build with the system's PortAudio (-DKEMOASIO_PORTAUDIO=system)")
  endif()
  list(GET _kemo_pa_found 0 KEMO_PORTAUDIO_TREE)
  get_filename_component(KEMO_PORTAUDIO_TREE "${KEMO_PORTAUDIO_TREE}" DIRECTORY)
  get_filename_component(KEMO_PORTAUDIO_TREE "${KEMO_PORTAUDIO_TREE}" DIRECTORY)
endif()
if(NOT EXISTS "${KEMO_PORTAUDIO_TREE}/include/portaudio.h" OR NOT EXISTS "${KEMO_PORTAUDIO_TREE}/src/hostapi/jack/pa_jack.c")
  message(FATAL_ERROR "No PortAudio sources in ${KEMO_PORTAUDIO_TREE} (include/portaudio.h, src/hostapi/jack/pa_jack.c)")
endif()
message(STATUS "PortAudio sources: ${KEMO_PORTAUDIO_TREE}")

# The files compiled, each from a patched copy in the build tree where
# cmake/PortAudioPatches.cmake has patches for it.
include(${CMAKE_CURRENT_LIST_DIR}/PortAudioPatches.cmake)
set(_kemo_pa_files
  src/common/pa_allocation.c
  src/common/pa_converters.c
  src/common/pa_cpuload.c
  src/common/pa_debugprint.c
  src/common/pa_dither.c
  src/common/pa_front.c
  src/common/pa_process.c
  src/common/pa_ringbuffer.c
  src/common/pa_stream.c
  src/common/pa_trace.c
  src/os/unix/pa_unix_hostapis.c
  src/os/unix/pa_unix_util.c
  src/hostapi/jack/pa_jack.c
  src/hostapi/alsa/pa_linux_alsa.c)
set(_kemo_pa_sources "")
foreach(_kemo_pa_file IN LISTS _kemo_pa_files)
  kemo_portaudio_patch_file("${KEMO_PORTAUDIO_TREE}" "${_kemo_pa_file}" "${PROJECT_BINARY_DIR}/portaudio-patched" _kemo_pa_path)
  list(APPEND _kemo_pa_sources "${_kemo_pa_path}")
endforeach()

pkg_check_modules(KEMO_PA_JACK REQUIRED IMPORTED_TARGET jack)
pkg_check_modules(KEMO_PA_ALSA REQUIRED IMPORTED_TARGET alsa)

# What PortAudio's configure script would find out.
include(CheckSymbolExists)
include(CheckTypeSize)
check_symbol_exists(clock_gettime time.h KEMO_PA_HAVE_CLOCK_GETTIME)
check_symbol_exists(nanosleep time.h KEMO_PA_HAVE_NANOSLEEP)
check_type_size(short KEMO_PA_SIZEOF_SHORT)
check_type_size(int KEMO_PA_SIZEOF_INT)
check_type_size(long KEMO_PA_SIZEOF_LONG)

add_library(kemo_portaudio STATIC ${_kemo_pa_sources})
# Our headers see PortAudio's as system headers, as they saw the installed ones.
target_include_directories(kemo_portaudio SYSTEM PUBLIC ${KEMO_PORTAUDIO_TREE}/include)
target_include_directories(kemo_portaudio PRIVATE ${KEMO_PORTAUDIO_TREE}/src/common ${KEMO_PORTAUDIO_TREE}/src/os/unix)
target_compile_definitions(kemo_portaudio PRIVATE
  NDEBUG PA_USE_JACK=1 PA_USE_ALSA=1
  SIZEOF_SHORT=${KEMO_PA_SIZEOF_SHORT} SIZEOF_INT=${KEMO_PA_SIZEOF_INT} SIZEOF_LONG=${KEMO_PA_SIZEOF_LONG}
  $<$<BOOL:${KEMO_PA_HAVE_CLOCK_GETTIME}>:HAVE_CLOCK_GETTIME=1>
  $<$<BOOL:${KEMO_PA_HAVE_NANOSLEEP}>:HAVE_NANOSLEEP=1>
  $<IF:$<STREQUAL:${CMAKE_C_BYTE_ORDER},BIG_ENDIAN>,PA_BIG_ENDIAN,PA_LITTLE_ENDIAN>)
# PortAudio's code is not ours to warn about: none of the project's warning
# flags, and its own warnings silenced. AddressSanitizer and
# UndefinedBehaviorSanitizer apply to it as to our code.
target_compile_options(kemo_portaudio PRIVATE -w)
# A PortAudio tree outside the project's folders is written as "portaudio".
target_compile_options(kemo_portaudio PRIVATE -ffile-prefix-map=${KEMO_PORTAUDIO_TREE}=portaudio)
# ThreadSanitizer does not: PortAudio's JACK host API shares its stream
# flags with JACK's thread through plain (volatile) fields, which it reports
# as races inside PortAudio's own code, on both sides. Left uninstrumented
# (as the system's library was), PortAudio's locks are still seen (the
# runtime intercepts the pthread calls), and so is everything our code does
# on PortAudio's threads.
if("thread" IN_LIST KEMOASIO_SANITIZE)
  target_compile_options(kemo_portaudio PRIVATE -fno-sanitize=thread)
endif()
# The pa_jack.h calls of the back end (the JACK client name).
target_compile_definitions(kemo_portaudio INTERFACE KEMOASIO_WITH_PA_JACK=1)
target_link_libraries(kemo_portaudio PUBLIC PkgConfig::KEMO_PA_JACK PkgConfig::KEMO_PA_ALSA Threads::Threads m)
