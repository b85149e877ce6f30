# PortAudio for the Linux build from the system (KEMOASIO_PORTAUDIO=system):
# the installed libportaudio.so.2 through pkg-config (portaudio-2.0; Debian's
# portaudio19-dev), for systems that have PortAudio but not its sources.
# libKemoASIO.so then loads that library and has what it has, which is less
# than the build from sources gives (docs/building.md):
#  - none of the project's patches (cmake/PortAudioPatches.cmake): after a
#    JACK server dies under a running stream, PortAudio's stop waits ten
#    minutes for the server's process thread; the library's own calls still
#    return by their deadlines, but its back-end thread stays in that stop,
#    and the library cannot stream again until it has returned;
#  - PortAudio's assertions as that build has them (Debian's are on), which
#    end the host's process where PortAudio meets a state it did not expect:
#    Debian 12's end it at the close or terminate after a JACK server died;
#  - the host APIs and version of the installed library, not the JACK and
#    ALSA host APIs of one known version.
pkg_check_modules(KEMO_SYSTEM_PORTAUDIO REQUIRED IMPORTED_TARGET portaudio-2.0)
message(STATUS "PortAudio: the system's, ${KEMO_SYSTEM_PORTAUDIO_VERSION} (pkg-config portaudio-2.0)")
add_library(kemo_portaudio INTERFACE)
target_link_libraries(kemo_portaudio INTERFACE PkgConfig::KEMO_SYSTEM_PORTAUDIO)
# The JACK client name, where the installed PortAudio has the JACK host API's header.
include(CheckIncludeFile)
set(CMAKE_REQUIRED_INCLUDES ${KEMO_SYSTEM_PORTAUDIO_INCLUDE_DIRS})
check_include_file(pa_jack.h KEMO_SYSTEM_PA_JACK_H)
unset(CMAKE_REQUIRED_INCLUDES)
if(KEMO_SYSTEM_PA_JACK_H)
  target_compile_definitions(kemo_portaudio INTERFACE KEMOASIO_WITH_PA_JACK=1)
endif()
