# PortAudio and the ASIO SDK for the Windows build.
#
# PortAudio: a static library cross-built by scripts/build-windows from
# Debian's portaudio19 sources, laid out as
#   <dir>/include/portaudio.h ...    the public headers of the built host APIs
#   <dir>/lib/libportaudio.a
# Two are built: one with the WMME and DirectSound host APIs (the fallback
# DLL), and, when Steinberg's ASIO SDK is at hand, one with the ASIO host
# API only (include/pa_asio.h), for KEMOASIO_WITH_PA_ASIO=ON. Any PortAudio
# installed in that layout can stand in.
set(KEMOASIO_WINDOWS_PORTAUDIO_DIR "${PROJECT_SOURCE_DIR}/build-windows/portaudio/install" CACHE PATH
    "Cross-built static PortAudio for Windows (include/, lib/libportaudio.a)")
# The ASIO SDK: with it the virtual ASIO driver (virtual_asio/) is built.
set(KEMOASIO_ASIO_SDK "$ENV{KEMOASIO_ASIO_SDK}" CACHE PATH
    "Steinberg's ASIO SDK (the folder with common/asio.h); empty: no virtual ASIO driver")

set(_kemo_pa_dir "${KEMOASIO_WINDOWS_PORTAUDIO_DIR}")
if(NOT EXISTS "${_kemo_pa_dir}/include/portaudio.h" OR NOT EXISTS "${_kemo_pa_dir}/lib/libportaudio.a")
  message(FATAL_ERROR "No Windows PortAudio in ${_kemo_pa_dir}: run scripts/build-windows, "
                      "or set KEMOASIO_WINDOWS_PORTAUDIO_DIR")
endif()
if(KEMOASIO_WITH_PA_ASIO AND NOT EXISTS "${_kemo_pa_dir}/include/pa_asio.h")
  message(FATAL_ERROR "KEMOASIO_WITH_PA_ASIO needs a PortAudio built with the ASIO host API "
                      "(${_kemo_pa_dir}/include/pa_asio.h); scripts/build-windows builds one with KEMOASIO_ASIO_SDK")
endif()

add_library(kemo_portaudio INTERFACE)
target_include_directories(kemo_portaudio SYSTEM INTERFACE "${_kemo_pa_dir}/include")
# winmm: WMME and the ASIO host API's timing; ole32/uuid: COM (DirectSound,
# ASIO drivers; dsound.dll itself is loaded at run time by PortAudio);
# user32: the DirectSound window handle; advapi32: the ASIO driver list in
# the registry.
target_link_libraries(kemo_portaudio INTERFACE
  "${_kemo_pa_dir}/lib/libportaudio.a" winmm ole32 uuid user32 advapi32)
