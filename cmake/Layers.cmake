# The layers, one static library each, from the bottom up. Each layer's folder has its public
# headers under include/<layer>/, seen by the layers built on it, and its internal ones under
# internal/<layer>/, seen only by its own sources: an include against the layers, or of
# another layer's internals, does not compile.

# The settings of every target of recpack's own: they stay on its targets, so a project that
# builds recpack inside its own gets none of them.
function(recpack_target_settings target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                                           $<$<BOOL:${RECPACK_WERROR}>:-Werror>
                                           # Lets the programs' link drop what they never call.
                                           -ffunction-sections -fdata-sections)
endfunction()

# Without a compiler launcher, the standard headers that most of the layers' sources include
# are parsed once, into a precompiled header that the first layer makes and the others share:
# a third less to compile in a build without a cache, recpack's inside another project's
# included. With a launcher such as ccache, which does not cache a compilation that reads a
# precompiled header unless its configuration allows it, the cache does better.
function(recpack_layer_precompiled_headers target)
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    return()
  endif()
  if(target STREQUAL "recpack_run")
    target_precompile_headers(recpack_run PRIVATE
      <algorithm> <array> <cstdint> <functional> <optional> <string> <string_view> <utility> <variant> <vector>)
  else()
    target_precompile_headers(${target} REUSE_FROM recpack_run)
  endif()
endfunction()

# Each layer compiles its sources a few at a time as one unit, which halves what a build without
# a cache costs, recpack's inside another project's included. Off for tools that read the
# compile commands file by file, such as clang-tidy.
option(RECPACK_UNITY_BUILD "Compile each layer's sources a few at a time as one unit" ON)

# recpack_add_layer(NAME SOURCES <files, relative to src/NAME> [ON <layers below>])
function(recpack_add_layer layer)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;ON")
  set(folder ${PROJECT_SOURCE_DIR}/src/${layer})
  list(TRANSFORM arg_SOURCES PREPEND ${folder}/)
  add_library(recpack_${layer} STATIC ${arg_SOURCES})
  recpack_target_settings(recpack_${layer})
  recpack_layer_precompiled_headers(recpack_${layer})
  set_target_properties(recpack_${layer} PROPERTIES UNITY_BUILD ${RECPACK_UNITY_BUILD})
  if(EXISTS ${folder}/include)
    target_include_directories(recpack_${layer} PUBLIC $<BUILD_INTERFACE:${folder}/include>)
  endif()
  if(EXISTS ${folder}/internal)
    target_include_directories(recpack_${layer} PRIVATE ${folder}/internal)
    # Tests may look inside a layer.
    set_property(GLOBAL APPEND PROPERTY recpack_layer_internals ${folder}/internal)
  endif()
  list(TRANSFORM arg_ON PREPEND recpack_)
  target_link_libraries(recpack_${layer} PUBLIC ${arg_ON})
endfunction()

# One implementation per system behind each of the seams of run/ and system/, in a folder per
# system: posix/ (with linux/ where Linux offers more) and win32/.
if(WIN32)
  set(recpack_system win32)
else()
  set(recpack_system posix)
endif()

# The copy's kernel seam and the renames: Linux's splice, fallocate and renameat2, or what
# plain POSIX offers (which CI tests on Linux too, with RECPACK_POSIX_IO=ON).
if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
  set(recpack_posix_io_default OFF)
else()
  set(recpack_posix_io_default ON)
endif()
option(RECPACK_POSIX_IO "Use plain POSIX only: no splice, fallocate or renameat2" ${recpack_posix_io_default})
if(RECPACK_POSIX_IO)
  set(recpack_kernel_copy plain/kernel_copy.cpp)
  set(recpack_renames posix/renames.cpp)
else()
  set(recpack_kernel_copy linux/kernel_copy.cpp)
  set(recpack_renames linux/renames.cpp)
endif()

if(WIN32)
  set(recpack_run_system win32/standard_streams.cpp win32/wide_text.cpp)
  set(recpack_system_sources win32/files.cpp win32/input_file.cpp win32/output_file.cpp win32/program_arguments.cpp
                             plain/kernel_copy.cpp)
else()
  set(recpack_run_system posix/standard_streams.cpp posix/write_all.cpp)
  set(recpack_system_sources posix/files.cpp posix/input_file.cpp posix/output_calls.cpp posix/output_file.cpp posix/output_guard.cpp
                             posix/program_arguments.cpp ${recpack_kernel_copy} ${recpack_renames})
endif()

# What a run says and how it ends: the messages, the standard streams, the one way out.
recpack_add_layer(run
  SOURCES fatal_error.cpp messages.cpp ${recpack_run_system})
# The command line: the option table and the pass that fills it.
recpack_add_layer(options
  SOURCES option_pairs.cpp option_table.cpp
  ON run)
# The operating system: files in and out, the copy, the clock, the process's arguments.
recpack_add_layer(system
  SOURCES clock.cpp copy.cpp device_names.cpp error_text.cpp files.cpp input_file.cpp output_ending.cpp
          program_arguments.cpp temporary_name.cpp
          ${recpack_system_sources}
  ON run)
if(WIN32)
  target_link_libraries(recpack_system PUBLIC shell32)
endif()
# The records, each described once.
recpack_add_layer(formats
  SOURCES midi_song_record.cpp sound_database.cpp tips_page_record.cpp)
recpack_add_layer(packers
  SOURCES midi_packer.cpp tips_packer.cpp wave_packer.cpp
  ON formats system options run)
recpack_add_layer(frontend
  SOURCES command_line.cpp help_screens.cpp module_dispatch.cpp module_table.cpp program.cpp
  ON packers)
recpack_add_layer(inspect
  SOURCES fault_messages.cpp inspect_program.cpp midi_record_reader.cpp record_reading.cpp report.cpp
          sound_database_reader.cpp tips_page_reader.cpp
  ON formats system options run)
# recpack-inspect -version: the version of project().
set_property(SOURCE src/inspect/inspect_program.cpp APPEND PROPERTY COMPILE_DEFINITIONS
             RECPACK_VERSION="${PROJECT_VERSION}")
if(NOT RECPACK_INSTALL)
  # As recpack-inspect (cmake/Programs.cmake): built only when something asks for it.
  set_target_properties(recpack_inspect PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
# recpack-worker's own layer: Bazel's worker protocol, each request run by recpack as a process
# of its own. POSIX only.
# What ends a recpack when its worker dies: Linux's PR_SET_PDEATHSIG, or the worker's handlers alone.
if(NOT WIN32)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux")
    set(recpack_parent_death linux/parent_death.cpp)
  else()
    set(recpack_parent_death posix/parent_death.cpp)
  endif()
  recpack_add_layer(worker
    SOURCES proto_request_reader.cpp record_process.cpp record_request.cpp work_request_reader.cpp work_response.cpp
            worker_program.cpp ${recpack_parent_death}
    ON run)
endif()
