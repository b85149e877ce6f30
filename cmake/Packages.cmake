# Debian packages of the Linux build, one per install component
# (cmake/Install.cmake):
#   libkemoasio<major>  the shared libraries, the virtual driver presets and
#                       the notices (share/doc/kemoasio/)
#   libkemoasio-dev     the headers, the static ring buffer library, the
#                       link names, the CMake package and kemoasio.pc
#   kemoasio            the tool (and whatever tools/ installs, such as a man page)
# Built from a build configured with CMAKE_INSTALL_PREFIX=/usr, so that the
# libraries go to Debian's multiarch folder: `cmake --preset deb`,
# `cmake --build --preset deb`, `cpack --preset deb` (build/deb/packages/).
# The libraries' package names the SONAME's major version, as Debian's do: a
# release that changes the interface gets a package that installs beside
# the old one. The notices are in the library's package, which the other
# two depend on at the same version, so each installed file has one owner.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kemoasio)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
if(NOT CPACK_PACKAGE_CONTACT)
  set(CPACK_PACKAGE_CONTACT "The KemoASIO authors")
endif()
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# Debian ships binaries without their symbol tables.
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX packages)

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime dev tool)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# Depends from the libraries the binaries link (dpkg-shlibdeps), and, for
# the library's package, a shlibs file and the ldconfig trigger.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_ENABLE_COMPONENT_DEPENDS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The tool links libKemoASIO.so.<major>, which is no system package's:
# dpkg-shlibdeps finds it in the build tree, and the tool's package depends
# on the library's through the component dependency instead.
get_target_property(_kemo_library_dir KemoASIO BINARY_DIR)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${_kemo_library_dir})

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME libkemoasio${PROJECT_VERSION_MAJOR})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION
    "KemoASIO, multichannel audio through a plain C interface: shared libraries\nThe ASIO-style C interface (libKemoASIO) and the ring buffer functions\n(libKemoASIORingBuffer) on PortAudio's JACK and ALSA host APIs, with the\nvirtual driver presets for hosts run without audio hardware.")

set(CPACK_DEBIAN_DEV_PACKAGE_NAME libkemoasio-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_COMPONENT_DEV_DEPENDS runtime)
set(CPACK_DEBIAN_DEV_DESCRIPTION
    "KemoASIO, multichannel audio through a plain C interface: development files\nThe headers KemoASIO.h and KemoASIO_RingBuffer.h, the static ring buffer\nlibrary, the CMake package (find_package(KemoASIO)) and kemoasio.pc.")

set(CPACK_DEBIAN_TOOL_PACKAGE_NAME kemoasio)
set(CPACK_DEBIAN_TOOL_PACKAGE_SECTION sound)
set(CPACK_COMPONENT_TOOL_DEPENDS runtime)
set(CPACK_DEBIAN_TOOL_DESCRIPTION
    "KemoASIO command-line tool: list devices, record, play, loop back\nkemoasio lists the devices and records, plays and loops audio back through\nthe KemoASIO library.")

include(CPack)
