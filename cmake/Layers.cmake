# The layers, one static library each, from the bottom up. A layer sees only its own headers
# and the public headers of the layers it is built on: each layer's headers are linked into a
# folder of their own in the build tree, so that an include against the layers cannot compile.
# A layer's internal headers (INTERNAL) are not seen above it at all.

# recpack_add_layer(NAME SOURCES <files> [INTERNAL <headers>] [ON <layers below>])
function(recpack_add_layer layer)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;INTERNAL;ON")
  set(staged ${PROJECT_BINARY_DIR}/layers/${layer})
  file(REMOVE_RECURSE ${staged})
  file(MAKE_DIRECTORY ${staged}/public/${layer} ${staged}/all/${layer})
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${layer}/*.h)
  foreach(header IN LISTS headers)
    cmake_path(GET header FILENAME name)
    file(CREATE_LINK ${header} ${staged}/all/${layer}/${name} SYMBOLIC)
    if(NOT name IN_LIST arg_INTERNAL)
      file(CREATE_LINK ${header} ${staged}/public/${layer}/${name} SYMBOLIC)
    endif()
  endforeach()
  list(TRANSFORM arg_SOURCES PREPEND ${PROJECT_SOURCE_DIR}/src/${layer}/)
  add_library(recpack_${layer} STATIC ${arg_SOURCES})
  target_include_directories(recpack_${layer} PUBLIC $<BUILD_INTERFACE:${staged}/public> PRIVATE ${staged}/all)
  list(TRANSFORM arg_ON PREPEND recpack_)
  target_link_libraries(recpack_${layer} PUBLIC ${arg_ON})
  # Tests may look inside a layer.
  set_property(GLOBAL APPEND PROPERTY recpack_layer_internals ${staged}/all)
endfunction()

# One implementation per system behind each of base's seams: files, copy, standard streams,
# signals and arguments.
if(WIN32)
  set(recpack_platform win32)
  set(recpack_platform_sources wide_text_win32.cpp)
else()
  set(recpack_platform posix)
  set(recpack_platform_sources output_guard_posix.cpp write_all.cpp)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    list(APPEND recpack_platform_sources renames_linux.cpp)
  else()
    list(APPEND recpack_platform_sources renames_posix.cpp)
  endif()
endif()

# The copy's kernel seam: Linux's splice and fallocate, or plain reads and writes.
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(recpack_posix_io_default OFF)
else()
  set(recpack_posix_io_default ON)
endif()
option(RECPACK_POSIX_IO "Copy with plain reads and writes only" ${recpack_posix_io_default})
if(RECPACK_POSIX_IO)
  set(recpack_kernel_copy posix)
else()
  set(recpack_kernel_copy linux)
endif()

recpack_add_layer(base
  SOURCES clock.cpp copy.cpp device_names.cpp fatal_error.cpp files.cpp files_${recpack_platform}.cpp
          input_file.cpp input_file_${recpack_platform}.cpp kernel_copy_${recpack_kernel_copy}.cpp messages.cpp option_pairs.cpp
          option_table.cpp output_file_${recpack_platform}.cpp program_arguments.cpp temporary_name.cpp
          program_arguments_${recpack_platform}.cpp
          standard_streams_${recpack_platform}.cpp ${recpack_platform_sources}
  INTERNAL device_names.h kernel_copy.h output_guard.h renames.h temporary_name.h wide_text.h write_all.h)
if(WIN32)
  target_link_libraries(recpack_base PUBLIC shell32)
endif()
recpack_add_layer(formats
  SOURCES midi_song_record.cpp sound_database.cpp tips_page_record.cpp
  ON base)
recpack_add_layer(packers
  SOURCES midi_packer.cpp tips_packer.cpp wave_packer.cpp
  ON formats base)
recpack_add_layer(frontend
  SOURCES command_line.cpp help_screens.cpp module_dispatch.cpp module_table.cpp program.cpp
  INTERNAL command_line.h help_screens.h module_dispatch.h module_table.h
  ON packers)
recpack_add_layer(inspect
  SOURCES fault_messages.cpp inspect_program.cpp midi_record_reader.cpp record_reading.cpp report.cpp
          sound_database_reader.cpp tips_page_reader.cpp
  INTERNAL fault_messages.h midi_record_reader.h record_reading.h report.h sound_database_reader.h
           tips_page_reader.h
  ON formats base)
