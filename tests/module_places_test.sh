#!/usr/bin/env bash
# Every module and option that recpack reads is known to every place that lists them by hand:
# the bash completion, the command-line fuzzer's words, the CMake function, the Bazel rule and
# the manual page; and the CMake function's and the Bazel rule's limits are the record
# formats'. The names are read where the
# code declares them: the record types in src/formats, the front end's options in
# src/options, each module's options with its packer in src/packers.
#   module_places_test.sh SOURCE_DIR
set -u
root=$1
status=0

missing() {  # missing WHAT NAME FILE
  echo "$3: $1 $2 is missing"
  status=1
}

values() {  # values NAMESPACE HEADER...: the quoted values of the constants in that namespace
  local header
  for header in "${@:2}"; do
    sed -n "/^namespace recpack::$1 {/,/^}/p" "$header" | sed -n 's/.*std::string_view [a-zA-Z]* = "\(.*\)";/\1/p'
  done
}

modules=$(values record_types "$root/src/formats/include/formats/record_types.h")
options=$(values options "$root/src/options/include/options/option_names.h" "$root"/src/packers/include/packers/*.h)
[ -n "$modules" ] && [ -n "$options" ] || { echo "no names read from the sources"; exit 1; }

completion=$root/completion/recpack.bash
fuzzer=$root/tests/fuzz/command_line_fuzzer.cpp
function_file=$root/cmake/RecpackAddRecord.cmake
manual=$root/docs/recpack.1
rule_file=$root/bazel/defs.bzl

for module in $modules; do
  grep -q -- "\\b$module\\b" "$completion" || missing module "$module" "$completion"
  grep -q "\"$module\"" "$fuzzer" || missing module "$module" "$fuzzer"
  grep -q "\"$module\"" "$function_file" || missing module "$module" "$function_file"
  grep -q "^\\.SS $module " "$manual" || missing module "$module" "$manual"
  grep -q "\"$module\"" "$rule_file" || missing module "$module" "$rule_file"
done
for option in $options; do
  grep -q -- "$option\\b" "$completion" || missing option "$option" "$completion"
  grep -q "\"$option\"" "$fuzzer" || missing option "$option" "$fuzzer"
  grep -q "\\\\$option\\b" "$manual" || missing option "$option" "$manual"
  # The function takes recpack's options as keywords in capitals; -o, the input options and
  # -type have keywords of their own (OUTPUT, INPUT, TYPE) and -help has no use there.
  keyword=$(echo "${option#-}" | tr '[:lower:]' '[:upper:]')
  case $option in
    -help) ;;
    *) grep -q -- "$option\\b\\|\\b$keyword\\b" "$function_file" || missing option "$option" "$function_file" ;;
  esac
  # The rule takes them as attributes: src for the input, out for -o, song_name for -name.
  case $option in
    -help | -type) attribute= ;;
    -o) attribute=out ;;
    -name) attribute=song_name ;;
    -midFile | -file | -content) attribute=src ;;
    *) attribute=${option#-} ;;
  esac
  if [ -n "$attribute" ]; then
    grep -q "\"$attribute\": attr\\." "$rule_file" || missing option "$option" "$rule_file"
  fi
done

limit() {  # limit CONSTANT HEADER: the value a record format gives the constant
  sed -n "s/.*constexpr std::[a-z0-9_]* $1 = \\([0-9]*\\);/\\1/p" "$root/src/formats/include/formats/$2"
}
check_limit() {  # check_limit CMAKE_VARIABLE CONSTANT HEADER
  local ours theirs
  ours=$(limit "$2" "$3")
  theirs=$(sed -n "s/^set($1 \\([0-9]*\\))/\\1/p" "$function_file")
  if [ -z "$ours" ] || [ "$ours" != "$theirs" ]; then
    echo "$function_file: $1 is '$theirs', but $2 in $3 is '$ours'"
    status=1
  fi
  theirs=$(sed -n "s/^$1 = \\([0-9]*\\)$/\\1/p" "$rule_file")
  if [ -z "$ours" ] || [ "$ours" != "$theirs" ]; then
    echo "$rule_file: $1 is '$theirs', but $2 in $3 is '$ours'"
    status=1
  fi
}
check_limit RECPACK_MAX_SONG_NAME_BYTES kMaxSongNameBytes midi_song_record.h
check_limit RECPACK_MAX_DATABASE_NAME_BYTES kMaxDatabaseNameBytes sound_database.h
check_limit RECPACK_MAX_STRING_AREA_BYTES kMaxStringAreaBytes tips_page_record.h
exit $status
