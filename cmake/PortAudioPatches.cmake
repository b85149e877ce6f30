# The project's changes to PortAudio's sources: which patches of
# cmake/patches/ apply to which file of a PortAudio V19 source tree, in the
# order they are applied. A build compiles each such file from a patched
# copy in its own tree; the source tree itself stays as it was given.
#
# Add a change by adding its patch to cmake/patches/ and a line here:
# "<file, relative to the PortAudio tree>|<patch>[|<patch>...]".
set(KEMO_PORTAUDIO_PATCHES
    # A stop of a running stream after the JACK server has died returns at
    # once instead of waiting ten minutes for the server's process thread.
    "src/hostapi/jack/pa_jack.c|portaudio-jack-stop-after-shutdown.patch"
    # The ASIO host API (the Windows build) answers a driver's reset request,
    # buffer size change, resync and latency messages as supported and hands
    # them to the library through a hook, where the sources answer the first
    # and drop them all; the header declares the hook.
    "include/pa_asio.h|portaudio-asio-driver-messages-header.patch"
    "src/hostapi/asio/pa_asio.cpp|portaudio-asio-driver-messages.patch")

set(KEMO_PORTAUDIO_PATCH_DIR "${CMAKE_CURRENT_LIST_DIR}/patches")
# A script run may name a table and a folder of its own (the test of this file does).
if(CMAKE_SCRIPT_MODE_FILE AND DEFINED PATCHES)
  set(KEMO_PORTAUDIO_PATCHES "${PATCHES}")
  set(KEMO_PORTAUDIO_PATCH_DIR "${PATCH_DIR}")
endif()

# kemo_portaudio_patches_of(<file> <out var>): the patches of one file, in order.
function(kemo_portaudio_patches_of file out_var)
  set(patches "")
  foreach(entry IN LISTS KEMO_PORTAUDIO_PATCHES)
    string(REPLACE "|" ";" fields "${entry}")
    list(POP_FRONT fields patched_file)
    if(patched_file STREQUAL file)
      list(APPEND patches ${fields})
    endif()
  endforeach()
  set(${out_var} "${patches}" PARENT_SCOPE)
endfunction()

# kemo_portaudio_patch_file(<source tree> <file> <copy dir> <out var>)
# Sets <out var> to the path to compile <file> from: the file in the source
# tree when no patch names it, otherwise <copy dir>/<file>, a copy with its
# patches applied. A patch that does not apply stops the configure, naming
# the patch and the file. In a project (not a script), the configure runs
# again when the file or one of its patches changes.
function(kemo_portaudio_patch_file source_tree file copy_dir out_var)
  kemo_portaudio_patches_of("${file}" patches)
  if(NOT patches)
    set(${out_var} "${source_tree}/${file}" PARENT_SCOPE)
    return()
  endif()
  set(copy "${copy_dir}/${file}")
  get_filename_component(copy_parent "${copy}" DIRECTORY)
  file(MAKE_DIRECTORY "${copy_parent}")
  # A tree patched in place (copy dir = source tree) is a copy already.
  if(NOT copy STREQUAL "${source_tree}/${file}")
    file(COPY_FILE "${source_tree}/${file}" "${copy}")
  endif()
  if(NOT CMAKE_SCRIPT_MODE_FILE)
    set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${source_tree}/${file}")
  endif()
  find_program(KEMO_PATCH patch)
  if(NOT KEMO_PATCH)
    message(FATAL_ERROR "The program patch is needed to apply cmake/patches/ to PortAudio's sources")
  endif()
  foreach(patch IN LISTS patches)
    set(patch_file "${KEMO_PORTAUDIO_PATCH_DIR}/${patch}")
    if(NOT CMAKE_SCRIPT_MODE_FILE)
      set_property(DIRECTORY "${PROJECT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${patch_file}")
    endif()
    # In place on the copy, leaving neither a backup nor a reject file; a
    # patch already in the tree does not apply either.
    execute_process(COMMAND "${KEMO_PATCH}" --batch --forward --no-backup-if-mismatch -r - "${copy}" "${patch_file}"
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "PortAudio patch ${patch_file} does not apply to ${source_tree}/${file}:\n${output}")
    endif()
  endforeach()
  set(${out_var} "${copy}" PARENT_SCOPE)
endfunction()

# As a script, every patch into a copy of a whole tree, for builds that
# compile the tree with its own build system:
#   cmake -DSOURCE_DIR=<PortAudio tree> -DCOPY_DIR=<patched tree> [-DPATCHES=<table> -DPATCH_DIR=<folder>]
#         -P cmake/PortAudioPatches.cmake
# COPY_DIR gets the files that have patches, each at its place in the tree;
# copy the rest of the tree there first to build it whole (COPY_DIR may be
# SOURCE_DIR when that is a copy already).
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(NOT SOURCE_DIR OR NOT COPY_DIR)
    message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=<PortAudio tree> -DCOPY_DIR=<patched tree> -P ${CMAKE_CURRENT_LIST_FILE}")
  endif()
  foreach(entry IN LISTS KEMO_PORTAUDIO_PATCHES)
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 0 file)
    kemo_portaudio_patch_file("${SOURCE_DIR}" "${file}" "${COPY_DIR}" patched)
    message(STATUS "patched ${patched}")
  endforeach()
endif()
