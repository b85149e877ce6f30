# What the mingw-w64 cross builds share; each architecture's toolchain file
# (toolchain-mingw32.cmake, toolchain-mingw64.cmake) sets KEMO_MINGW_TRIPLE
# and CMAKE_SYSTEM_PROCESSOR, then includes this. Debian's mingw-w64, posix
# thread model (std::thread and std::mutex need winpthread), tests run under
# Wine.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER   ${KEMO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KEMO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER  ${KEMO_MINGW_TRIPLE}-windres)
set(CMAKE_AR           ${KEMO_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       ${KEMO_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${KEMO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program is linked with the GCC runtime and winpthread inside, so
# neither the tests nor the DLL need the toolchain's DLLs next to them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# ctest and gtest_discover_tests start the cross-built programs through Wine
# (Debian's wine starts 32-bit and 64-bit programs alike).
find_program(KEMO_WINE wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KEMO_WINE})
