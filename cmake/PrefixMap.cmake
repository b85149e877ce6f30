# Nothing the build produces names a folder of the machine that built it:
# the compiler writes the source and build folders as "." wherever it would
# write their paths (__FILE__ in assertion messages, debug information, the
# names of the object files' sources). A debugger finds the sources through
# its own source path (gdb: `directory <checkout>`). Applies to every target
# defined after this point, the Windows cross builds' too.
# tests/platform/package/no_build_paths.sh checks the installed files.
add_compile_options(-ffile-prefix-map=${PROJECT_SOURCE_DIR}=. -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
