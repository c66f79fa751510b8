# Manual pages and the Debian changelog are installed compressed, as Debian does.
find_program(GZIP gzip REQUIRED)
set(compressed "")
foreach(source docs/recpack.1 docs/recpack-inspect.1 packaging/changelog)
  cmake_path(GET source FILENAME name)
  add_custom_command(
    OUTPUT ${PROJECT_BINARY_DIR}/compressed/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/${source} ${PROJECT_BINARY_DIR}/compressed/${name}
    COMMAND ${GZIP} -9nf ${PROJECT_BINARY_DIR}/compressed/${name}
    DEPENDS ${PROJECT_SOURCE_DIR}/${source}
    VERBATIM)
  list(APPEND compressed ${PROJECT_BINARY_DIR}/compressed/${name}.gz)
endforeach()
add_custom_target(compressed_documents ALL DEPENDS ${compressed})

