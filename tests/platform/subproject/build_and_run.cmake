# Run by CTest: configures, builds and installs the outer project of this
# folder, which takes KemoASIO in with add_subdirectory, with the plain
# commands and no KemoASIO option; checks what the defaults chose, and runs
# the outer project's host and the tool, as installed.
#   -DSOURCE_DIR=<repository> -DWORK_DIR= -DGENERATOR= -DC_COMPILER= -DCXX_COMPILER= -DJOBS= -DEXPECTED_OUTPUT=
set(build ${WORK_DIR}/build)
set(prefix ${WORK_DIR}/prefix)
file(REMOVE_RECURSE ${WORK_DIR})

include(${CMAKE_CURRENT_LIST_DIR}/../run_step.cmake)

run("configuring the outer project" ${CMAKE_COMMAND} -S ${SOURCE_DIR}/tests/platform/subproject -B ${build}
    -G ${GENERATOR} -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER}
    -DKEMOASIO_SOURCE_DIR=${SOURCE_DIR})
# What a consumer gets without asking: no warnings as errors, no tests,
# benchmarks or fuzzers, the tool.
load_cache(${build} READ_WITH_PREFIX cache_ KEMOASIO_WERROR KEMOASIO_BUILD_TESTS KEMOASIO_BUILD_BENCHMARKS
           KEMOASIO_BUILD_FUZZERS KEMOASIO_BUILD_TOOLS)
foreach(setting WERROR=OFF BUILD_TESTS=OFF BUILD_BENCHMARKS=OFF BUILD_FUZZERS=OFF BUILD_TOOLS=ON)
  string(REPLACE "=" ";" pair ${setting})
  list(GET pair 0 name)
  list(GET pair 1 wanted)
  if(NOT "${cache_KEMOASIO_${name}}" STREQUAL wanted)
    message(FATAL_ERROR "KEMOASIO_${name} is '${cache_KEMOASIO_${name}}' inside another project, not ${wanted}")
  endif()
endforeach()

run("building the outer project" ${CMAKE_COMMAND} --build ${build} --parallel ${JOBS})
foreach(absent tests bench)
  if(EXISTS ${build}/kemoasio/${absent})
    message(FATAL_ERROR "KEMOASIO's ${absent}/ was configured inside another project")
  endif()
endforeach()
run("installing the outer project" ${CMAKE_COMMAND} --install ${build} --prefix ${prefix})

set(ENV{KEMOASIO_VIRTUAL_DRIVERS} ${SOURCE_DIR}/share/virtual-drivers/ftu.json)
run("the installed outer host" ${prefix}/bin/outer_host)
if(NOT last_output MATCHES "${EXPECTED_OUTPUT}")
  message(FATAL_ERROR "the outer host recorded something else:\n${last_output}")
endif()
message(STATUS "outer host: ${last_output}")
run("the installed tool" ${prefix}/bin/kemoasio devices --virtual ftu)
message(STATUS "installed tool: ${last_output}")
