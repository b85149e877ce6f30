# run(<what> <command> <arg>...), for the CTest scripts of tests/platform/
# that build and run other projects: runs the command, stops the script
# with <what> and the command's output when it fails, and leaves its output
# in last_output.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result}):\n${out}\n${err}")
  endif()
  set(last_output "${out}${err}" PARENT_SCOPE)
endfunction()
