# PortAudio for the Linux build: compiled here from Debian's portaudio19
# sources (the ones the Windows build cross-compiles) into the static
# library kemo_portaudio, which is linked into libKemoASIO.so, so the library
# does not load the system's libportaudio.so.2. Its host APIs are JACK and
# ALSA, as in Debian's own build (which also has OSS, left out here).
#
# PortAudio's assertions are compiled out (NDEBUG): in a release build they
# abort the host's process where PortAudio meets a state it did not expect,
# such as a JACK server that died under it, and the host is better served by
# the error codes PortAudio returns.
#
# The sources are found in build/portaudio-src/ (scripts/fetch-portaudio,
# which scripts/setup runs, puts them there; this file runs it when the folder
# is missing), or wherever KEMOASIO_PORTAUDIO_SOURCE_DIR points.
set(KEMOASIO_PORTAUDIO_SOURCE_DIR "" CACHE PATH
    "Debian's portaudio19 sources (the folder with include/portaudio.h); empty: build/portaudio-src/portaudio19-*")

set(_kemo_pa_src "${KEMOASIO_PORTAUDIO_SOURCE_DIR}")
if(NOT _kemo_pa_src)
  file(GLOB _kemo_pa_found LIST_DIRECTORIES true "${PROJECT_SOURCE_DIR}/build/portaudio-src/portaudio19-*")
  if(NOT _kemo_pa_found)
    execute_process(COMMAND bash "${PROJECT_SOURCE_DIR}/scripts/fetch-portaudio"
                    RESULT_VARIABLE _kemo_pa_fetch OUTPUT_QUIET)
    if(NOT _kemo_pa_fetch EQUAL 0)
      message(FATAL_ERROR "PortAudio's sources could not be fetched into ${PROJECT_SOURCE_DIR}/build/portaudio-src: "
                          "run scripts/setup, or set KEMOASIO_PORTAUDIO_SOURCE_DIR")
    endif()
    file(GLOB _kemo_pa_found LIST_DIRECTORIES true "${PROJECT_SOURCE_DIR}/build/portaudio-src/portaudio19-*")
  endif()
  list(GET _kemo_pa_found 0 _kemo_pa_src)
endif()
if(NOT EXISTS "${_kemo_pa_src}/include/portaudio.h" OR NOT EXISTS "${_kemo_pa_src}/src/hostapi/jack/pa_jack.c")
  message(FATAL_ERROR "No PortAudio sources in ${_kemo_pa_src} (include/portaudio.h, src/hostapi/jack/pa_jack.c)")
endif()
message(STATUS "PortAudio sources: ${_kemo_pa_src}")

# One change to Debian's sources, compiled from a patched copy of the file
# in the build tree (the shared sources stay as Debian ships them):
# cmake/patches/portaudio-jack-stop-after-shutdown.patch. Without it, a stop
# of a running stream after the JACK server has died waits ten minutes for
# a signal from the server's process thread, which is gone, and everything
# after it (the close, Pa_Terminate, the next start) waits behind it.
set(_kemo_pa_patch "${PROJECT_SOURCE_DIR}/cmake/patches/portaudio-jack-stop-after-shutdown.patch")
set(_kemo_pa_jack "${CMAKE_BINARY_DIR}/portaudio-patched/pa_jack.c")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             "${_kemo_pa_patch}" "${_kemo_pa_src}/src/hostapi/jack/pa_jack.c")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/portaudio-patched")
execute_process(COMMAND patch --silent --force -o "${_kemo_pa_jack}" "${_kemo_pa_src}/src/hostapi/jack/pa_jack.c"
                        "${_kemo_pa_patch}"
                RESULT_VARIABLE _kemo_pa_patched OUTPUT_VARIABLE _kemo_pa_patch_out ERROR_VARIABLE _kemo_pa_patch_out)
if(NOT _kemo_pa_patched EQUAL 0)
  message(FATAL_ERROR "${_kemo_pa_patch} does not apply to ${_kemo_pa_src}: ${_kemo_pa_patch_out}")
endif()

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

add_library(kemo_portaudio STATIC
  ${_kemo_pa_src}/src/common/pa_allocation.c
  ${_kemo_pa_src}/src/common/pa_converters.c
  ${_kemo_pa_src}/src/common/pa_cpuload.c
  ${_kemo_pa_src}/src/common/pa_debugprint.c
  ${_kemo_pa_src}/src/common/pa_dither.c
  ${_kemo_pa_src}/src/common/pa_front.c
  ${_kemo_pa_src}/src/common/pa_process.c
  ${_kemo_pa_src}/src/common/pa_ringbuffer.c
  ${_kemo_pa_src}/src/common/pa_stream.c
  ${_kemo_pa_src}/src/common/pa_trace.c
  ${_kemo_pa_src}/src/os/unix/pa_unix_hostapis.c
  ${_kemo_pa_src}/src/os/unix/pa_unix_util.c
  ${_kemo_pa_jack}
  ${_kemo_pa_src}/src/hostapi/alsa/pa_linux_alsa.c)
# Our headers see PortAudio's as system headers, as they saw the installed ones.
target_include_directories(kemo_portaudio SYSTEM PUBLIC ${_kemo_pa_src}/include)
target_include_directories(kemo_portaudio PRIVATE ${_kemo_pa_src}/src/common ${_kemo_pa_src}/src/os/unix)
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
