# Applies KEMOASIO_SANITIZE to every target defined after this point.
if(KEMOASIO_SANITIZE)
  string(REPLACE ";" "," _kemo_sanitizers "${KEMOASIO_SANITIZE}")
  add_compile_options(-fsanitize=${_kemo_sanitizers} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${_kemo_sanitizers})
endif()
