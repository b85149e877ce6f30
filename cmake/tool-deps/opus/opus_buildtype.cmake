# Opus 1.3.1's CMakeLists.txt includes opus_buildtype.cmake, which its
# release tarball (and so Debian's source package) lacks; the file only
# chooses a default build type when none is given. scripts/build-windows-tool
# always gives CMAKE_BUILD_TYPE, and copies this stand-in into the unpacked
# source, where the include looks for it.
