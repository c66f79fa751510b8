# recpack_add_record(OUTPUT <file> TYPE midi|wave|tips INPUT <file> [NAME <song name>]
#                    [NEXT <url>] [PREV <url>] [STATUS <text>] [MENU <url>]
#                    [DONE <value>] [NAV <value>] [BASE <value>])
#
# Adds a custom command that packs INPUT into the record OUTPUT with recpack::recpack. The
# keywords after INPUT are recpack's own options in capitals: NAME for midi; NEXT, PREV,
# STATUS, MENU, DONE, NAV and BASE for tips. A relative OUTPUT is in the current binary
# folder, a relative INPUT in the current source folder, as with add_custom_command. The
# record is rebuilt when its input or recpack changes. A wave database is named after its
# input file, so recpack runs in the input's folder and is given the file's name alone.
# What recpack would refuse stops the configuration with a message instead.
#
# Give the OUTPUT to a target, for example: add_custom_target(records ALL DEPENDS song.rec)

# The limits of the record formats, as recpack itself has them (checked by its tests).
set(RECPACK_MAX_SONG_NAME_BYTES 248)
set(RECPACK_MAX_DATABASE_NAME_BYTES 31)
set(RECPACK_MAX_STRING_AREA_BYTES 65535)

function(recpack_add_record)
  set(options "")
  set(one_value OUTPUT TYPE INPUT NAME NEXT PREV STATUS MENU DONE NAV BASE)
  cmake_parse_arguments(PARSE_ARGV 0 arg "${options}" "${one_value}" "")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "recpack_add_record: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  foreach(required OUTPUT TYPE INPUT)
    if(NOT DEFINED arg_${required})
      message(FATAL_ERROR "recpack_add_record: ${required} is required")
    endif()
  endforeach()

  cmake_path(ABSOLUTE_PATH arg_OUTPUT BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" NORMALIZE
             OUTPUT_VARIABLE output)
  cmake_path(ABSOLUTE_PATH arg_INPUT BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE
             OUTPUT_VARIABLE input)
  set(working_directory "${CMAKE_CURRENT_BINARY_DIR}")

  if(arg_TYPE STREQUAL "midi")
    if(NOT DEFINED arg_NAME)
      message(FATAL_ERROR "recpack_add_record(${arg_OUTPUT}): a midi record needs NAME")
    endif()
    string(LENGTH "${arg_NAME}" name_bytes)
    if(name_bytes GREATER RECPACK_MAX_SONG_NAME_BYTES)
      message(FATAL_ERROR "recpack_add_record(${arg_OUTPUT}): NAME is ${name_bytes} bytes; "
                          "a song name holds at most ${RECPACK_MAX_SONG_NAME_BYTES}")
    endif()
    set(arguments -type midi -name "${arg_NAME}" -midFile "${input}")
  elseif(arg_TYPE STREQUAL "wave")
    cmake_path(GET input FILENAME file_name)
    cmake_path(GET input PARENT_PATH working_directory)
    string(LENGTH "${file_name}" name_bytes)
    if(name_bytes GREATER RECPACK_MAX_DATABASE_NAME_BYTES)
      message(FATAL_ERROR "recpack_add_record(${arg_OUTPUT}): the wave file's name \"${file_name}\" is "
                          "${name_bytes} bytes; it names the database, which holds at most "
                          "${RECPACK_MAX_DATABASE_NAME_BYTES}")
    endif()
    set(arguments -type wave -file "${file_name}")
  elseif(arg_TYPE STREQUAL "tips")
    set(arguments -type tips -content "${input}")
    set(string_area 0)
    foreach(option NEXT PREV STATUS MENU DONE NAV BASE)
      if(DEFINED arg_${option})
        string(TOLOWER "${option}" name)
        list(APPEND arguments "-${name}" "${arg_${option}}")
        string(LENGTH "${arg_${option}}" bytes)
        if(option MATCHES "^(NEXT|PREV|STATUS|MENU)$" AND bytes GREATER 0)
          math(EXPR string_area "${string_area} + ${bytes} + 1")
        endif()
      endif()
    endforeach()
    if(string_area GREATER RECPACK_MAX_STRING_AREA_BYTES)
      message(FATAL_ERROR "recpack_add_record(${arg_OUTPUT}): NEXT, PREV, STATUS and MENU need "
                          "${string_area} bytes; a tips page holds at most ${RECPACK_MAX_STRING_AREA_BYTES}")
    endif()
  else()
    message(FATAL_ERROR "recpack_add_record(${arg_OUTPUT}): TYPE is midi, wave or tips, not \"${arg_TYPE}\"")
  endif()
  if(NOT arg_TYPE STREQUAL "midi" AND DEFINED arg_NAME)
    message(FATAL_ERROR "recpack_add_record(${arg_OUTPUT}): NAME is for midi records only")
  endif()
  foreach(option NEXT PREV STATUS MENU DONE NAV BASE)
    if(NOT arg_TYPE STREQUAL "tips" AND DEFINED arg_${option})
      message(FATAL_ERROR "recpack_add_record(${arg_OUTPUT}): ${option} is for tips records only")
    endif()
  endforeach()

  add_custom_command(
    OUTPUT "${output}"
    COMMAND recpack::recpack ${arguments} -o "${output}"
    DEPENDS "${input}" "$<TARGET_FILE:recpack::recpack>"
    WORKING_DIRECTORY "${working_directory}"
    COMMENT "Packing ${arg_TYPE} record ${arg_OUTPUT}"
    VERBATIM)
endfunction()
