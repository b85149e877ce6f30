# What `cmake --install` puts in place for hosts: the shared library, both
# public headers, the ring buffer library (static and shared), the virtual
# driver presets with their README, the kemoasio tool, a CMake package
# (KemoASIO::KemoASIO, KemoASIO::RingBuffer, KemoASIO::RingBufferShared) and
# a pkg-config file; on Windows also the module
# definition file and an import library for Visual C++ (KemoASIO.lib).
# Each file belongs to one of three install components, which are the Linux
# packages (cmake/Packages.cmake): runtime (the shared libraries, the
# presets, the notices), dev (what building a host takes) and tool.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(KEMOASIO_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/KemoASIO)
# The project's own licence, named in the package files and installed with them.
set(KEMOASIO_LICENSE MIT)
set(KEMOASIO_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/kemoasio)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${KEMOASIO_INSTALL_DOCDIR} COMPONENT runtime)
if(NOT WIN32)
  # THIRD-PARTY beside it (the Windows archive writes its own).
  include(${CMAKE_CURRENT_LIST_DIR}/ThirdParty.cmake)
endif()
set(KEMOASIO_INSTALL_PRESETDIR ${CMAKE_INSTALL_DATADIR}/kemoasio/virtual-drivers)

set_target_properties(KemoASIORingBuffer PROPERTIES EXPORT_NAME RingBuffer)
set_target_properties(KemoASIORingBufferShared PROPERTIES EXPORT_NAME RingBufferShared)
if(NOT WIN32)
  # Hosts record libKemoASIO.so.<major> as the library they need: a release
  # that keeps the interface keeps the name, one that changes it does not.
  set_target_properties(KemoASIO KemoASIORingBufferShared PROPERTIES
    VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
endif()
install(TARGETS KemoASIO KemoASIORingBuffer KemoASIORingBufferShared EXPORT KemoASIOTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT dev
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/KemoASIO.h ${PROJECT_SOURCE_DIR}/include/KemoASIO_RingBuffer.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/share/virtual-drivers/
  DESTINATION ${KEMOASIO_INSTALL_PRESETDIR} COMPONENT runtime FILES_MATCHING PATTERN "*.json" PATTERN "README.md")
if(WIN32)
  # Visual C++ links against an import library of its own format, made here
  # from the same module definition file the DLL is linked with; both go to
  # lib/ for hosts built with other tools.
  set(KEMOASIO_DEF_FILE ${PROJECT_SOURCE_DIR}/src/front/KemoASIO.def)
  find_program(KEMOASIO_LLVM_DLLTOOL NAMES llvm-dlltool llvm-dlltool-14)
  # The import library's machine is the DLL's: x86 or x86-64.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(_kemo_dlltool_machine i386:x86-64)
  else()
    set(_kemo_dlltool_machine i386)
  endif()
  if(KEMOASIO_LLVM_DLLTOOL)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/KemoASIO.lib
      COMMAND ${KEMOASIO_LLVM_DLLTOOL} -m ${_kemo_dlltool_machine} -d ${KEMOASIO_DEF_FILE} -D KemoASIO.dll
              -l ${PROJECT_BINARY_DIR}/KemoASIO.lib
      DEPENDS ${KEMOASIO_DEF_FILE}
      COMMENT "MSVC import library KemoASIO.lib")
    add_custom_target(KemoASIO_msvc_import_lib ALL DEPENDS ${PROJECT_BINARY_DIR}/KemoASIO.lib)
    install(FILES ${PROJECT_BINARY_DIR}/KemoASIO.lib DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
  else()
    message(STATUS "llvm-dlltool not found: no KemoASIO.lib for Visual C++")
  endif()
  install(FILES ${KEMOASIO_DEF_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
endif()
if(TARGET kemoasio)
  install(TARGETS kemoasio RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tool)
endif()

install(EXPORT KemoASIOTargets NAMESPACE KemoASIO:: DESTINATION ${KEMOASIO_INSTALL_CMAKEDIR} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KemoASIOConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KemoASIOConfig.cmake
  INSTALL_DESTINATION ${KEMOASIO_INSTALL_CMAKEDIR}
  PATH_VARS KEMOASIO_INSTALL_PRESETDIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KemoASIOConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KemoASIOConfig.cmake ${PROJECT_BINARY_DIR}/KemoASIOConfigVersion.cmake
  DESTINATION ${KEMOASIO_INSTALL_CMAKEDIR} COMPONENT dev)

# pkg-config: paths relative to the file's own folder, so the package can be
# installed into any prefix.
file(RELATIVE_PATH KEMOASIO_PC_PREFIX_FROM_PCDIR /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" KEMOASIO_PC_PREFIX_FROM_PCDIR "${KEMOASIO_PC_PREFIX_FROM_PCDIR}")
# A program linked with the file's flags alone also finds the library when it
# runs, without LD_LIBRARY_PATH: the flags carry the library folder as rpath.
set(KEMOASIO_PC_RPATH "")
if(NOT WIN32)
  set(KEMOASIO_PC_RPATH " -Wl,-rpath,\${libdir}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/kemoasio.pc.in ${PROJECT_BINARY_DIR}/kemoasio.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kemoasio.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

# Installs into a fresh prefix and builds tests/platform/install, a host in a separate
# CMake project, against it: once through find_package, once through pkg-config.
if(KEMOASIO_BUILD_TESTS AND NOT WIN32)
  # The host is built with the library's sanitizers, which must come first in its link.
  string(REPLACE ";" "," _kemo_install_test_sanitize "${KEMOASIO_SANITIZE}")
  add_test(NAME install.separate_host
    COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${PROJECT_BINARY_DIR}
      -DWORK_DIR=${PROJECT_BINARY_DIR}/install-test
      -DHOST_SOURCE=${PROJECT_SOURCE_DIR}/tests/platform/install
      -DGENERATOR=${CMAKE_GENERATOR}
      -DSANITIZE=${_kemo_install_test_sanitize}
      -DC_COMPILER=${CMAKE_C_COMPILER}
      -DWITH_TOOL=$<TARGET_EXISTS:kemoasio>
      -DVERSION_MAJOR=${PROJECT_VERSION_MAJOR}
      -DWERROR=${KEMOASIO_WERROR}
      -P ${PROJECT_SOURCE_DIR}/tests/platform/install/install_and_build.cmake)
  set_tests_properties(install.separate_host PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
  # The host built by hand with pkg-config's flags, run as it is.
  add_test(NAME install.plain_pkg_config
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/platform/install/plain_pkg_config.sh ${PROJECT_BINARY_DIR}
      ${PROJECT_BINARY_DIR}/install-test-plain ${PROJECT_SOURCE_DIR}/tests/platform/install/host.c ${CMAKE_C_COMPILER}
      "${_kemo_install_test_sanitize}")
  set_tests_properties(install.plain_pkg_config PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
endif()
# Nothing installed names the repository or the build folder, debug
# information included. Not in a sanitizer build, which is never shipped:
# GCC 12 writes the sanitizers' source locations with their full paths,
# whatever the prefix maps say.
if(KEMOASIO_BUILD_TESTS AND NOT WIN32 AND NOT KEMOASIO_SANITIZE)
  add_test(NAME install.no_build_paths
    COMMAND bash -c "rm -rf \"$1\" && cmake --install \"$2\" --prefix \"$1\" >/dev/null && bash \"$3\" \"$1\" \"$4\" \"$2\""
      no_build_paths ${PROJECT_BINARY_DIR}/install-test-paths ${PROJECT_BINARY_DIR}
      ${PROJECT_SOURCE_DIR}/tests/platform/package/no_build_paths.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(install.no_build_paths PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)
endif()
