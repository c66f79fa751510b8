# recpack_add_record(OUTPUT <file> TYPE midi|wave|tips INPUT <file> [NAME <song name>]
#                    [NEXT <url>] [PREV <url>] [STATUS <text>] [MENU <url>]
#                    [DONE <truth value>] [NAV <truth value>] [BASE <truth value>]
#                    [SOURCE_DATE_EPOCH <seconds>]
#                    [DEPENDS <file or target>...] [OUTPUT_VARIABLE <variable>]
#                    [TARGET <target>] [INSTALL_DESTINATION <folder>])
#
# Adds a custom command that packs INPUT into the record OUTPUT with recpack::recpack. The
# keywords after INPUT are recpack's own options in capitals: NAME for midi; NEXT, PREV,
# STATUS, MENU, DONE, NAV and BASE for tips. Every value is passed to recpack whole, byte for
# byte, under Ninja and the Makefile generators: semicolons, $, $(NAME) and the like
# included; generator expressions in values are not evaluated. A value with a newline, and an
# INPUT or OUTPUT that the build files cannot carry (recpack_check_path), stop the
# configuration.
#
# DONE, NAV and BASE take CMake's truth values, as if() reads a constant: ON, TRUE, YES, Y,
# 1 or another non-zero decimal number set the flag; OFF, FALSE, NO, N, IGNORE, NOTFOUND, a
# value ending in -NOTFOUND, 0 (0.0, 00) and the empty string leave it off, as leaving the
# keyword out does; a bare keyword (last, or before another keyword) sets the flag; case does not matter. Any other value (a word, a hexadecimal number)
# stops the configuration with a message: recpack itself would set the flag for any
# non-empty value, "0" and "OFF" included.
#
# The dates of a wave record (its sound database's creation and modification dates) are
# SOURCE_DATE_EPOCH seconds after 1970-01-01 00:00:00 UTC; by default the value of the
# variable RECPACK_SOURCE_DATE_EPOCH when the record is added, else 0, as the Bazel rule
# dates them, so that a record is the same bytes on every machine and at every build. An
# empty value fixes no date: recpack then takes the build's own SOURCE_DATE_EPOCH from the
# environment, or else the time of the build. A value that is not a number of seconds, or
# one later than RECPACK_MAX_SOURCE_DATE_EPOCH (2212122409, the last second that the
# database's 32-bit dates hold), stops the configuration. SOURCE_DATE_EPOCH is for wave records only; the other records hold no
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

# Run as a script (cmake -P RecpackAddRecord.cmake PROGRAM xHEX...), this file runs PROGRAM
# with the arguments that the hexadecimal digits after each x spell: the way a record's
# command reaches recpack when one of its values holds what make, Ninja or CMake's escaping
# would expand ($, $(NAME), $<...>) or what CMake would leave to the shell (a lone |, >, &&).
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  set(call "execute_process(COMMAND")
  math(EXPR last "${CMAKE_ARGC} - 1")
  foreach(i RANGE 3 ${last})
    set(argument "${CMAKE_ARGV${i}}")
    if(i GREATER 3)
      # Each argument is x and two digits per byte, so that an empty one stays an argument.
      string(SUBSTRING "${argument}" 1 -1 digits)
      set(argument "")
      string(LENGTH "${digits}" length)
      set(at 0)
      while(at LESS length)
        string(SUBSTRING "${digits}" ${at} 2 pair)
        math(EXPR code "0x${pair}")
        string(ASCII ${code} byte)
        string(APPEND argument "${byte}")
        math(EXPR at "${at} + 2")
      endwhile()
    endif()
    # A bracket argument holds any bytes whole, given a closing bracket that they lack.
    set(level "")
    while(argument MATCHES "]${level}]")
      string(APPEND level "=")
    endwhile()
    string(APPEND call " [${level}[${argument}]${level}]")
  endforeach()
  cmake_language(EVAL CODE "${call} RESULT_VARIABLE result)")
  if(NOT result EQUAL 0)
    if(CMAKE_VERSION VERSION_GREATER_EQUAL 3.29)
      cmake_language(EXIT 1)
    endif()
    message(FATAL_ERROR "recpack: ${result}")
  endif()
  return()
endif()

# The limits of the record formats, as recpack itself has them (checked by its tests).
set(RECPACK_MAX_SONG_NAME_BYTES 248)
set(RECPACK_MAX_DATABASE_NAME_BYTES 31)
set(RECPACK_MAX_STRING_AREA_BYTES 65535)

# The largest number of seconds that recpack reads (a signed 64-bit number), and the last
# second that a sound database's 32-bit dates hold (2040-02-06 06:26:49 UTC): recpack refuses
# a later SOURCE_DATE_EPOCH.
set(RECPACK_MAX_SECONDS 9223372036854775807)
set(RECPACK_MAX_SOURCE_DATE_EPOCH 2212122409)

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

# Stops the configuration for a path that the build files cannot carry as it is: make and
# Ninja would split it at a newline, CMake at ;, and CMake makes \ a /, reads $<...> as a
# generator expression, refuses # in an OUTPUT and leaves $(NAME) for make and Ninja to
# expand; a Makefile rule cannot name a file with a :, and make takes * and ? as wildcards.
function(recpack_check_path output keyword path)
  set(reason "")
  string(FIND "${path}" "\\" backslash)
  if(path MATCHES "\n|\r")
    set(reason "a newline")
  elseif(path MATCHES ";")
    set(reason "a ;")
  elseif(backslash GREATER_EQUAL 0)
    set(reason "a \\")
  elseif(path MATCHES "#")
    set(reason "a #")
  elseif(path MATCHES "[$][(<]")
    set(reason "a $( or $<")
  elseif(path MATCHES "[*?]" AND CMAKE_GENERATOR MATCHES "Makefiles")
    set(reason "a * or ? (under ${CMAKE_GENERATOR})")
  elseif(path MATCHES ":" AND CMAKE_GENERATOR MATCHES "Makefiles" AND NOT CMAKE_HOST_WIN32)
    set(reason "a : (under ${CMAKE_GENERATOR})")
  endif()
  if(reason)
    message(FATAL_ERROR "recpack_add_record(${output}): ${keyword} \"${path}\" holds ${reason}, which the build "
                        "files cannot carry in a file name")
  endif()
endfunction()

# Appends one of recpack's arguments to the lists direct (for the command as it is) and
# encoded (for this file run as a script), and sets decode where direct cannot carry it.
function(recpack_append_argument value)
  string(HEX "${value}" hex)
  set(encoded ${encoded} "x${hex}" PARENT_SCOPE)
  if(value MATCHES "[$]" OR value MATCHES "^(<|>|<<|>>|[|]|[|][|]|&&|&>|1>|2>|2>&1|1>&2)$")
    set(decode ON PARENT_SCOPE)
  endif()
  # A semicolon would split the argument in two; an empty element of a list is dropped from a
  # command, so an empty value stays an argument until the build makes it empty.
  string(REPLACE ";" "$<SEMICOLON>" value "${value}")
  if(value STREQUAL "")
    set(value "$<1:>")
  endif()
  set(direct ${direct} "${value}" PARENT_SCOPE)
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
  # A flag keyword with no value (last, or before another keyword) sets its flag, as a CMake
  # option keyword does.
  math(EXPR last "${ARGC} - 1")
  if(last GREATER_EQUAL 0)
    foreach(i RANGE ${last})
      math(EXPR next "${i} + 1")
      if(next GREATER last)
        set(following "")
        set(bare ON)
      else()
        set(following "${ARGV${next}}")
        list(FIND one_value "${following}" keyword_at)
        if(keyword_at GREATER_EQUAL 0 OR following STREQUAL "DEPENDS")
          set(bare ON)
        else()
          set(bare OFF)
        endif()
      endif()
      if("${ARGV${i}}" MATCHES "^(DONE|NAV|BASE)$" AND bare)
        set(arg_${ARGV${i}} ON)
      elseif("${ARGV${i}}" MATCHES "^(NAME|NEXT|PREV|STATUS|MENU|DONE|NAV|BASE|SOURCE_DATE_EPOCH)$"
             AND next LESS_EQUAL last AND following STREQUAL "")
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
  recpack_check_path("${arg_OUTPUT}" OUTPUT "${output}")
  recpack_check_path("${arg_OUTPUT}" INPUT "${input}")
  foreach(option NAME NEXT PREV STATUS MENU)
    if(arg_${option} MATCHES "\n|\r")
      message(FATAL_ERROR "recpack_add_record(${arg_OUTPUT}): ${option} \"${arg_${option}}\" holds a newline, "
                          "which the build files cannot carry")
    endif()
  endforeach()
  set(working_directory "${CMAKE_CURRENT_BINARY_DIR}")
  set(direct "")
  set(encoded "")
  set(decode OFF)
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
    recpack_append_argument(-type)
    recpack_append_argument(midi)
    recpack_append_argument(-name)
    recpack_append_argument("${arg_NAME}")
    recpack_append_argument(-midFile)
    recpack_append_argument("${input}")
  elseif(arg_TYPE STREQUAL "wave")
    cmake_path(GET input FILENAME file_name)
    cmake_path(GET input PARENT_PATH working_directory)
    string(LENGTH "${file_name}" name_bytes)
    if(name_bytes GREATER RECPACK_MAX_DATABASE_NAME_BYTES)
      message(FATAL_ERROR "recpack_add_record(${arg_OUTPUT}): the wave file's name \"${file_name}\" is "
                          "${name_bytes} bytes; it names the database, which holds at most "
                          "${RECPACK_MAX_DATABASE_NAME_BYTES}")
    endif()
    recpack_append_argument(-type)
    recpack_append_argument(wave)
    recpack_append_argument(-file)
    recpack_append_argument("${file_name}")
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
            OR (epoch_digits EQUAL 19 AND seconds STRGREATER RECPACK_MAX_SECONDS)))
      message(FATAL_ERROR "recpack_add_record(${arg_OUTPUT}): SOURCE_DATE_EPOCH is \"${epoch}\", not a number of "
                          "seconds since 1970-01-01 00:00:00 UTC")
    endif()
    # Compared as digits of equal length: math() would take only 64-bit numbers.
    string(LENGTH "${RECPACK_MAX_SOURCE_DATE_EPOCH}" last_digits)
    if(NOT epoch STREQUAL ""
       AND (epoch_digits GREATER last_digits
            OR (epoch_digits EQUAL last_digits AND seconds STRGREATER RECPACK_MAX_SOURCE_DATE_EPOCH)))
      message(FATAL_ERROR "recpack_add_record(${arg_OUTPUT}): SOURCE_DATE_EPOCH is \"${epoch}\", later than "
                          "${RECPACK_MAX_SOURCE_DATE_EPOCH} (2040-02-06 06:26:49 UTC), the last second a sound "
                          "database can hold")
    endif()
    if(NOT epoch STREQUAL "")
      set(program "${CMAKE_COMMAND}" -E env "SOURCE_DATE_EPOCH=${epoch}" "$<TARGET_FILE:recpack::recpack>")
    endif()
  elseif(arg_TYPE STREQUAL "tips")
    recpack_append_argument(-type)
    recpack_append_argument(tips)
    recpack_append_argument(-content)
    recpack_append_argument("${input}")
    set(string_area 0)
    foreach(option NEXT PREV STATUS MENU)
      if(DEFINED arg_${option})
        string(TOLOWER "${option}" name)
        recpack_append_argument("-${name}")
        recpack_append_argument("${arg_${option}}")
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
          recpack_append_argument("-${name}")
          recpack_append_argument(1)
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

  recpack_append_argument(-o)
  recpack_append_argument("${output}")
  if(decode)
    # Values that the build files would not carry whole reach recpack through this file.
    list(POP_BACK program recpack_program)
    if(recpack_program STREQUAL "recpack::recpack")
      set(recpack_program "$<TARGET_FILE:recpack::recpack>")
    endif()
    set(command ${program} "${CMAKE_COMMAND}" -P "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" "${recpack_program}"
                ${encoded})
  else()
    set(command ${program} ${direct})
  endif()
  # The folder of the build files exists, and Ninja makes the folders of the outputs it builds;
  # otherwise the folder is made when the record is built.
  set(make_folder "")
  if(NOT output_folder STREQUAL CMAKE_CURRENT_BINARY_DIR AND NOT CMAKE_GENERATOR MATCHES "Ninja")
    set(make_folder COMMAND "${CMAKE_COMMAND}" -E make_directory "${output_folder}")
  endif()
  add_custom_command(
    OUTPUT "${output}"
    ${make_folder}
    COMMAND ${command}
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
