# What each layer of cmake/Layers.cmake builds on one system, read the way CMake reads it:
# prints "LAYER PATH" for each source file. The commands that make targets only record.
#   cmake -DSOURCE_DIR=... -DSYSTEM=linux|posix|windows -P source_lists.cmake
# posix is a POSIX system other than Linux, which gets the plain POSIX route.
set(PROJECT_SOURCE_DIR ${SOURCE_DIR})
if(SYSTEM STREQUAL "windows")
  set(WIN32 1)
  set(CMAKE_SYSTEM_NAME Windows)
elseif(SYSTEM STREQUAL "linux")
  set(CMAKE_SYSTEM_NAME Linux)
elseif(SYSTEM STREQUAL "posix")
  set(CMAKE_SYSTEM_NAME FreeBSD)
else()
  message(FATAL_ERROR "SYSTEM is linux, posix or windows")
endif()
set(RECPACK_INSTALL ON)

function(add_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "STATIC;SHARED;OBJECT;INTERFACE" "" "")
  string(REGEX REPLACE "^recpack_" "" layer "${name}")
  foreach(source IN LISTS arg_UNPARSED_ARGUMENTS)
    file(RELATIVE_PATH path "${SOURCE_DIR}" "${source}")
    message(NOTICE "${layer} ${path}")
  endforeach()
endfunction()
foreach(command target_compile_features target_compile_options target_include_directories target_link_libraries
                set_target_properties set_property target_precompile_headers)
  cmake_language(EVAL CODE "function(${command})\nendfunction()")
endforeach()

include(${SOURCE_DIR}/cmake/Layers.cmake)
