# The manual pages: compressed for POSIX systems, as Debian installs them (with the Debian
# changelog); as plain text for Windows, where no man reads them.
if(WIN32)
  find_program(GROFF groff REQUIRED)
  set(rendered "")
  foreach(page recpack recpack-inspect)
    add_custom_command(
      OUTPUT ${PROJECT_BINARY_DIR}/text/${page}.txt
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/text
      COMMAND ${GROFF} -t -man -Tutf8 -P-cbou -rLL=78n ${PROJECT_SOURCE_DIR}/docs/${page}.1
              > ${PROJECT_BINARY_DIR}/text/${page}.txt
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}.1
      VERBATIM)
    list(APPEND rendered ${PROJECT_BINARY_DIR}/text/${page}.txt)
  endforeach()
  add_custom_target(text_documents ALL DEPENDS ${rendered})
  return()
endif()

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

