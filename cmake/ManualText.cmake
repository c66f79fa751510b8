# Renders a manual page as the plain text that the Windows ZIP ships: ASCII only, CRLF line
# endings, no overstrike, no hyphenation, and without the sections that only POSIX systems
# have. Run as a script by the build (cmake/Documents.cmake):
#   cmake -DGROFF=<groff> -DPAGE=<page.1> -DOUTPUT=<page.txt> -DDROP_SECTIONS=<NAME;...> -P ManualText.cmake
# Needs groff (Debian: groff-base).
foreach(required GROFF PAGE OUTPUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "ManualText.cmake: ${required} is required")
  endif()
endforeach()

# The page without the dropped sections: each runs from its .SH line to the next one.
file(READ "${PAGE}" source)
foreach(section IN LISTS DROP_SECTIONS)
  string(FIND "${source}" "\n.SH ${section}\n" begin)
  if(begin EQUAL -1)
    message(FATAL_ERROR "ManualText.cmake: ${PAGE} has no section ${section}")
  endif()
  math(EXPR after "${begin} + 1")
  string(SUBSTRING "${source}" ${after} -1 rest)
  string(FIND "${rest}" "\n.SH " length)
  string(SUBSTRING "${source}" 0 ${begin} head)
  if(length EQUAL -1)
    set(source "${head}\n")
  else()
    string(SUBSTRING "${rest}" ${length} -1 tail)
    set(source "${head}${tail}")
  endif()
endforeach()
set(trimmed "${OUTPUT}.man")
file(WRITE "${trimmed}" "${source}")

# -Tascii: ASCII glyphs only (a hyphen is -, a quote is "); -P-cbou: no escape sequences and
# no overstriking for bold or underline; -rHY=0: no words broken at line ends; -rWindows=1:
# a page leaves out what only POSIX systems have.
execute_process(COMMAND "${GROFF}" -t -man -Tascii -P-cbou -rLL=78n -rHY=0 -rWindows=1 "${trimmed}"
                OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE status)
file(REMOVE "${trimmed}")
if(NOT status EQUAL 0 OR NOT errors STREQUAL "")
  message(FATAL_ERROR "ManualText.cmake: groff failed on ${PAGE} (${status}): ${errors}")
endif()
# Whatever overstriking is left (a character, a backspace, a character) keeps its last.
string(ASCII 8 backspace)
string(REGEX REPLACE "[^\n]${backspace}" "" text "${text}")
if(text MATCHES "[^ -~\n]")
  message(FATAL_ERROR "ManualText.cmake: the text of ${PAGE} is not plain ASCII")
endif()
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")
