# recpack_add_record(OUTPUT <file> TYPE midi|wave|tips INPUT <file> [NAME <song name>]
#                    [NEXT <url>] [PREV <url>] [STATUS <text>] [MENU <url>]
#                    [DONE <truth value>] [NAV <truth value>] [BASE <truth value>]
#                    [SOURCE_DATE_EPOCH <seconds>]
#                    [DEPENDS <file or target>...] [OUTPUT_VARIABLE <variable>]
#                    [TARGET <target>] [INSTALL_DESTINATION <folder>])
#
# Adds a custom command that packs INPUT into the record OUTPUT with recpack::recpack. The
# keywords after INPUT are recpack's own options in capitals: NAME for midi; NEXT, PREV,
# STATUS, MENU, DONE, NAV and BASE for tips. Every value is passed to recpack whole,
# semicolons included.
#
# DONE, NAV and BASE take CMake's truth values, as if() reads a constant: ON, TRUE, YES, Y,
# 1 or another non-zero decimal number set the flag; OFF, FALSE, NO, N, IGNORE, NOTFOUND, a
# value ending in -NOTFOUND, 0 (0.0, 00) and the empty string leave it off, as leaving the
# keyword out does; case does not matter. Any other value (a word, a hexadecimal number)
# stops the configuration with a message: recpack itself would set the flag for any
# non-empty value, "0" and "OFF" included.
#
# The dates of a wave record (its sound database's creation and modification dates) are
# SOURCE_DATE_EPOCH seconds after 1970-01-01 00:00:00 UTC; by default the value of the
# variable RECPACK_SOURCE_DATE_EPOCH when the record is added, else 0, as the Bazel rule
# dates them, so that a record is the same bytes on every machine and at every build. An
# empty value fixes no date: recpack then takes the build's own SOURCE_DATE_EPOCH from the
# environment, or else the time of the build. A value that is not a number of seconds stops
# the configuration. SOURCE_DATE_EPOCH is for wave records only; the other records hold no
# date.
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
# that names it is added to it, each through a target of its own named after the record's path
# in the build folder (recs/song.rec: recpack_recs_song.rec; characters that a target name
# cannot hold become _, a path over 92 characters keeps its last 92, and a number is added
# where a name is taken). INSTALL_DESTINATION
# installs the record into that folder.

# The limits of the record formats, as recpack itself has them (checked by its tests).
set(RECPACK_MAX_SONG_NAME_BYTES 248)
set(RECPACK_MAX_DATABASE_NAME_BYTES 31)
set(RECPACK_MAX_STRING_AREA_BYTES 65535)

# The largest SOURCE_DATE_EPOCH that recpack takes: a signed 64-bit number of seconds.
set(RECPACK_MAX_SOURCE_DATE_EPOCH 9223372036854775807)

# Sets the variable named by result to ON or OFF for a CMake truth value of a flag keyword;
# stops the configuration for a value that is neither.
function(recpack_flag_value result output keyword value)
  string(TOUPPER "${value}" upper)
  set(number "^[+-]?([0-9]+[.]?[0-9]*|[.][0-9]+)([E][+-]?[0-9]+)?$")
  if(upper MATCHES "^(ON|TRUE|YES|Y)$")
    set(${result} ON PARENT_SCOPE)
  elseif(upper MATCHES "^(OFF|FALSE|NO|N|IGNORE|NOTFOUND|.*-NOTFOUND)?$")
    set(${result} OFF PARENT_SCOPE)
  elseif(upper MATCHES "${number}")
    # A number is true unless every digit of it is 0.
    if(upper MATCHES "^[+-]?0*[.]?0*(E[+-]?[0-9]+)?$")
      set(${result} OFF PARENT_SCOPE)
    else()
      set(${result} ON PARENT_SCOPE)
    endif()
  else()
    message(FATAL_ERROR "recpack_add_record(${output}): ${keyword} is \"${value}\", not a truth value; "
                        "give ON or OFF (or TRUE/FALSE, YES/NO, 1/0)")
  endif()
endfunction()

# Sets the variable named by result to the name for a record's own target: recpack_ and the
# record's path in the build folder (its file name, for a record outside it), with every
# character that a target name cannot hold made _, and _2, _3, ... added where the name is
# taken. The generators make a file or folder named after the target, which holds at most 255
# bytes: a longer path keeps its end, where the record's file name is.
function(recpack_record_target_name result output)
  cmake_path(IS_PREFIX CMAKE_BINARY_DIR "${output}" NORMALIZE inside)
  if(inside)
    cmake_path(RELATIVE_PATH output BASE_DIRECTORY "${CMAKE_BINARY_DIR}" OUTPUT_VARIABLE path)
  else()
    cmake_path(GET output FILENAME path)
  endif()
  string(REGEX REPLACE "[^A-Za-z0-9_.+-]" "_" path "${path}")
  string(LENGTH "${path}" length)
  if(length GREATER 92)
    math(EXPR from "${length} - 92")
    string(SUBSTRING "${path}" ${from} -1 path)
  endif()
  set(name "recpack_${path}")
  set(candidate "${name}")
  set(count 1)
  while(TARGET "${candidate}")
    math(EXPR count "${count} + 1")
    set(candidate "${name}_${count}")
  endwhile()
  set(${result} "${candidate}" PARENT_SCOPE)
endfunction()

function(recpack_add_record)
  set(one_value OUTPUT TYPE INPUT NAME NEXT PREV STATUS MENU DONE NAV BASE SOURCE_DATE_EPOCH OUTPUT_VARIABLE
                TARGET INSTALL_DESTINATION)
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
      if("${ARGV${i}}" MATCHES "^(NAME|NEXT|PREV|STATUS|MENU|DONE|NAV|BASE|SOURCE_DATE_EPOCH)$"
         AND "${ARGV${next}}" STREQUAL "")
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
  # What runs recpack: the program itself, or cmake -E env with the date for a wave record.
  set(program recpack::recpack)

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
    if(DEFINED arg_SOURCE_DATE_EPOCH)
      set(epoch "${arg_SOURCE_DATE_EPOCH}")
    elseif(DEFINED RECPACK_SOURCE_DATE_EPOCH)
      set(epoch "${RECPACK_SOURCE_DATE_EPOCH}")
    else()
      set(epoch 0)
    endif()
    # Leading zeros count for nothing, as recpack reads the value.
    set(seconds "${epoch}")
    if(epoch MATCHES "^0*([0-9]+)$")
      set(seconds "${CMAKE_MATCH_1}")
    endif()
    string(LENGTH "${seconds}" epoch_digits)
    if(NOT epoch STREQUAL ""
       AND (NOT epoch MATCHES "^[0-9]+$" OR epoch_digits GREATER 19
            OR (epoch_digits EQUAL 19 AND seconds STRGREATER RECPACK_MAX_SOURCE_DATE_EPOCH)))
      message(FATAL_ERROR "recpack_add_record(${arg_OUTPUT}): SOURCE_DATE_EPOCH is \"${epoch}\", not a number of "
                          "seconds since 1970-01-01 00:00:00 UTC")
    endif()
    if(NOT epoch STREQUAL "")
      set(program "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${epoch}" "$<TARGET_FILE:recpack::recpack>")
    endif()
  elseif(arg_TYPE STREQUAL "tips")
    set(arguments -type tips -content "${input}")
    set(string_area 0)
    foreach(option NEXT PREV STATUS MENU)
      if(DEFINED arg_${option})
        string(TOLOWER "${option}" name)
        # A semicolon in a value would split it into two arguments of the command.
        string(REPLACE ";" "$<SEMICOLON>" value "${arg_${option}}")
        list(APPEND arguments "-${name}" "${value}")
        string(LENGTH "${arg_${option}}" bytes)
        if(bytes GREATER 0)
          math(EXPR string_area "${string_area} + ${bytes} + 1")
        endif()
      endif()
    endforeach()
    foreach(flag DONE NAV BASE)
      if(DEFINED arg_${flag})
        recpack_flag_value(set_flag "${arg_OUTPUT}" ${flag} "${arg_${flag}}")
        if(set_flag)
          string(TOLOWER "${flag}" name)
          list(APPEND arguments "-${name}" 1)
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
  if(NOT arg_TYPE STREQUAL "wave" AND DEFINED arg_SOURCE_DATE_EPOCH)
    message(FATAL_ERROR "recpack_add_record(${arg_OUTPUT}): SOURCE_DATE_EPOCH is for wave records only")
  endif()

  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_folder}"
    COMMAND ${program} ${arguments} -o "${output}"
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
    recpack_record_target_name(record_target "${output}")
    add_custom_target(${record_target} DEPENDS "${output}")
    add_dependencies(${arg_TARGET} ${record_target})
  endif()
  if(DEFINED arg_INSTALL_DESTINATION)
    install(FILES "${output}" DESTINATION "${arg_INSTALL_DESTINATION}")
  endif()
endfunction()
