# recpack_add_record(OUTPUT <file> TYPE midi|wave|tips INPUT <file> [NAME <song name>]
#                    [NEXT <url>] [PREV <url>] [STATUS <text>] [MENU <url>]
#                    [DONE <value>] [NAV <value>] [BASE <value>]
#                    [DEPENDS <file or target>...] [OUTPUT_VARIABLE <variable>]
#                    [TARGET <target>] [INSTALL_DESTINATION <folder>])
#
# Adds a custom command that packs INPUT into the record OUTPUT with recpack::recpack. The
# keywords after INPUT are recpack's own options in capitals: NAME for midi; NEXT, PREV,
# STATUS, MENU, DONE, NAV and BASE for tips. Every value is passed to recpack whole,
# semicolons included.
#
# A relative OUTPUT is in the current binary folder; its folder is made when the record is.
# A relative INPUT is found as add_custom_command(DEPENDS) finds it: in the current source
# folder, or else in the current binary folder, where another command may generate it. The
# record is rebuilt when its input, recpack or anything named in DEPENDS changes. A wave
# database is named after its input file, so recpack runs in the input's folder and is given
# the file's name alone. What recpack would refuse stops the configuration with a message, as
# does a second record with the same OUTPUT.
#
# OUTPUT_VARIABLE receives the record's full path. TARGET names a custom target that collects
# records: it is made (built by default) by the first record that names it, and every record
# that names it is added to it. INSTALL_DESTINATION installs the record into that folder.

# The limits of the record formats, as recpack itself has them (checked by its tests).
set(RECPACK_MAX_SONG_NAME_BYTES 248)
set(RECPACK_MAX_DATABASE_NAME_BYTES 31)
set(RECPACK_MAX_STRING_AREA_BYTES 65535)

function(recpack_add_record)
  set(one_value OUTPUT TYPE INPUT NAME NEXT PREV STATUS MENU DONE NAV BASE OUTPUT_VARIABLE TARGET
                INSTALL_DESTINATION)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "${one_value}" "DEPENDS")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "recpack_add_record: unknown arguments: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  # An option given an empty value ("") is given, as recpack takes it: an empty song name is a
  # song name. cmake_parse_arguments drops such a value, so the arguments are looked at whole.
  math(EXPR last "${ARGC} - 2")
  if(last GREATER_EQUAL 0)
    foreach(i RANGE ${last})
      math(EXPR next "${i} + 1")
      if("${ARGV${i}}" MATCHES "^(NAME|NEXT|PREV|STATUS|MENU|DONE|NAV|BASE)$" AND "${ARGV${next}}" STREQUAL "")
        set(arg_${ARGV${i}} "")
      endif()
    endforeach()
  endif()
  foreach(required OUTPUT TYPE INPUT)
    if(NOT DEFINED arg_${required})
      message(FATAL_ERROR "recpack_add_record: ${required} is required")
    endif()
  endforeach()

  cmake_path(ABSOLUTE_PATH arg_OUTPUT BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" NORMALIZE
             OUTPUT_VARIABLE output)
  get_property(taken GLOBAL PROPERTY recpack_records)
  if(output IN_LIST taken)
    message(FATAL_ERROR "recpack_add_record(${arg_OUTPUT}): another record already has the OUTPUT ${output}")
  endif()
  set_property(GLOBAL APPEND PROPERTY recpack_records "${output}")
  cmake_path(GET output PARENT_PATH output_folder)

  cmake_path(ABSOLUTE_PATH arg_INPUT BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" NORMALIZE
             OUTPUT_VARIABLE input)
  if(NOT IS_ABSOLUTE "${arg_INPUT}" AND NOT EXISTS "${input}")
    cmake_path(ABSOLUTE_PATH arg_INPUT BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}" NORMALIZE
               OUTPUT_VARIABLE input)
  endif()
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
    string(REPLACE ";" "$<SEMICOLON>" name "${arg_NAME}")
    if(name STREQUAL "")
      # An empty element of a list is dropped from a command; this one stays an argument until
      # the build makes it empty.
      set(name "$<1:>")
    endif()
    set(arguments -type midi -name "${name}" -midFile "${input}")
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
        # A semicolon in a value would split it into two arguments of the command.
        string(REPLACE ";" "$<SEMICOLON>" value "${arg_${option}}")
        list(APPEND arguments "-${name}" "${value}")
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
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_folder}"
    COMMAND recpack::recpack ${arguments} -o "${output}"
    DEPENDS "${input}" "$<TARGET_FILE:recpack::recpack>" ${arg_DEPENDS}
    WORKING_DIRECTORY "${working_directory}"
    COMMENT "Packing ${arg_TYPE} record ${arg_OUTPUT}"
    VERBATIM)

  if(DEFINED arg_OUTPUT_VARIABLE)
    set(${arg_OUTPUT_VARIABLE} "${output}" PARENT_SCOPE)
  endif()
  if(DEFINED arg_TARGET)
    if(NOT TARGET ${arg_TARGET})
      add_custom_target(${arg_TARGET} ALL)
    endif()
    # A target of its own in this folder builds the record, wherever the collecting target is.
    string(MD5 record_id "${output}")
    add_custom_target(recpack_record_${record_id} DEPENDS "${output}")
    add_dependencies(${arg_TARGET} recpack_record_${record_id})
  endif()
  if(DEFINED arg_INSTALL_DESTINATION)
    install(FILES "${output}" DESTINATION "${arg_INSTALL_DESTINATION}")
  endif()
endfunction()
