# The manual pages: compressed for POSIX systems, as Debian installs them (with the Debian
# changelog); for Windows, where no man reads them, as plain ASCII text with CRLF line endings
# and without the sections that only POSIX has (cmake/ManualText.cmake), beside a README.txt
# for Windows users and the licence, with CRLF line endings too.
#
# The Windows build needs groff to render the pages (Debian: apt-get install groff-base).
if(WIN32)
  find_program(GROFF groff REQUIRED)
  set(rendered "")
  # The sections that say what only POSIX systems do; the page's WINDOWS section tells the rest.
  set(recpack_posix_sections FILES)
  set(recpack-inspect_posix_sections "")
  foreach(page recpack recpack-inspect)
    add_custom_command(
      OUTPUT ${PROJECT_BINARY_DIR}/text/${page}.txt
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/text
      COMMAND ${CMAKE_COMMAND} -DGROFF=${GROFF} -DPAGE=${PROJECT_SOURCE_DIR}/docs/${page}.1
              -DOUTPUT=${PROJECT_BINARY_DIR}/text/${page}.txt "-DDROP_SECTIONS=${${page}_posix_sections}"
              -P ${PROJECT_SOURCE_DIR}/cmake/ManualText.cmake
      DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}.1 ${PROJECT_SOURCE_DIR}/cmake/ManualText.cmake
      VERBATIM)
    list(APPEND rendered ${PROJECT_BINARY_DIR}/text/${page}.txt)
  endforeach()
  add_custom_target(text_documents ALL DEPENDS ${rendered})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/README.txt ${PROJECT_BINARY_DIR}/text/README.txt
                 @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright ${PROJECT_BINARY_DIR}/text/LICENSE.txt
                 @ONLY NEWLINE_STYLE CRLF)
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

