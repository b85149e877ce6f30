# PortAudio for the Windows build: a static library cross-built by
# scripts/build-windows from Debian's portaudio19 sources (WMME and
# DirectSound host APIs), laid out as
#   <dir>/include/portaudio.h ...    the public headers of the built host APIs
#   <dir>/include-asio/pa_asio.h     the ASIO host API's header, used only
#                                    with KEMOASIO_WITH_PA_ASIO
#   <dir>/lib/libportaudio.a
# Any PortAudio installed in that layout can stand in (one built with the
# ASIO SDK keeps pa_asio.h in include/).
set(KEMOASIO_WINDOWS_PORTAUDIO_DIR "${PROJECT_SOURCE_DIR}/build-windows/portaudio/install" CACHE PATH
    "Cross-built static PortAudio for Windows (include/, lib/libportaudio.a)")

set(_kemo_pa_dir "${KEMOASIO_WINDOWS_PORTAUDIO_DIR}")
if(NOT EXISTS "${_kemo_pa_dir}/include/portaudio.h" OR NOT EXISTS "${_kemo_pa_dir}/lib/libportaudio.a")
  message(FATAL_ERROR "No Windows PortAudio in ${_kemo_pa_dir}: run scripts/build-windows, "
                      "or set KEMOASIO_WINDOWS_PORTAUDIO_DIR")
endif()

add_library(kemo_portaudio INTERFACE)
target_include_directories(kemo_portaudio SYSTEM INTERFACE "${_kemo_pa_dir}/include")
if(KEMOASIO_WITH_PA_ASIO AND EXISTS "${_kemo_pa_dir}/include-asio/pa_asio.h")
  target_include_directories(kemo_portaudio SYSTEM INTERFACE "${_kemo_pa_dir}/include-asio")
endif()
# winmm: WMME; ole32/uuid: COM for DirectSound (dsound.dll itself is loaded
# at run time by PortAudio); user32: the DirectSound window handle.
target_link_libraries(kemo_portaudio INTERFACE
  "${_kemo_pa_dir}/lib/libportaudio.a" winmm ole32 uuid user32)
