# Run by CTest: installs the build into a fresh prefix, builds the host of
# this folder against it as a separate project, and runs that host and the
# installed tool.
#   -DBUILD_DIR= -DWORK_DIR= -DHOST_SOURCE= -DGENERATOR= -DC_COMPILER= -DWITH_TOOL=0|1 -DVERSION_MAJOR=
#   [-DSANITIZE=a,b] [-DWERROR=ON]
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/../run_step.cmake)

run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

set(expected include/KemoASIO.h include/KemoASIO_RingBuffer.h share/kemoasio/virtual-drivers/ftu.json
    share/doc/kemoasio/LICENSE share/doc/kemoasio/THIRD-PARTY lib/libKemoASIORingBuffer.a lib/libKemoASIORingBuffer.so.${VERSION_MAJOR})
if(WITH_TOOL)
  list(APPEND expected bin/kemoasio)
endif()
foreach(file ${expected})
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(GLOB_RECURSE pc_files ${prefix}/*/kemoasio.pc)
file(GLOB_RECURSE config_files ${prefix}/*/KemoASIOConfig.cmake)
if(NOT pc_files OR NOT config_files)
  message(FATAL_ERROR "no kemoasio.pc or KemoASIOConfig.cmake under ${prefix}")
endif()
list(GET pc_files 0 pc_file)
get_filename_component(pc_dir ${pc_file} DIRECTORY)

set(flags "")
if(SANITIZE)
  set(flags "-fsanitize=${SANITIZE} -fno-omit-frame-pointer")
endif()
# The installed headers compiled as strictly as the project's own code.
set(warnings "")
if(WERROR)
  set(warnings "-Wall -Wextra -Wpedantic -Werror")
endif()
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run("configuring the host" ${CMAKE_COMMAND} -S ${HOST_SOURCE} -B ${WORK_DIR}/host -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_C_COMPILER=${C_COMPILER}
    "-DCMAKE_C_FLAGS=${flags} ${warnings}" "-DCMAKE_EXE_LINKER_FLAGS=${flags}")
run("building the host" ${CMAKE_COMMAND} --build ${WORK_DIR}/host)

foreach(host host_cmake host_pkgconfig)
  run("running ${host}" ${WORK_DIR}/host/${host})
  message(STATUS "${host}: ${last_output}")
endforeach()

if(NOT WITH_TOOL)
  return()
endif()
# The installed tool finds the installed library and, next to itself, the presets.
run("the installed tool" ${prefix}/bin/kemoasio --log devices --virtual ftu)
string(FIND "${last_output}" "virtual drivers from ${prefix}/share/kemoasio/virtual-drivers/ftu.json" at)
if(at EQUAL -1)
  message(FATAL_ERROR "the installed tool did not take the installed preset:\n${last_output}")
endif()
message(STATUS "installed tool: found the preset next to itself")
