#!/usr/bin/env bash
# recpack as a user's build sees it: installs recpack from its build folder into a scratch
# prefix, configures tests/user_project against it with Ninja and with Unix Makefiles, and
# checks that the records equal direct runs, that touching one input rebuilds only its record,
# that a failing run fails the build and the next build too, and that what recpack would
# refuse stops the configuration. Then the function's keywords (truth values, wave dates,
# the records' own targets) under both generators, and what the same project would build
# with recpack's sources in it.
#   user_project_test.sh RECPACK_BUILD_DIR RECPACK_SOURCE_DIR [PREFIX]
# PREFIX: recpack already installed from that build there (ctest shares one install among
# the tests); without it, the test installs it into a scratch prefix of its own.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

prefix=${3:-}
if [ -z "$prefix" ]; then
  prefix=$work/prefix
  cmake --install "$build" --prefix "$prefix" >/dev/null
fi
prefix=$(cd "$prefix" && pwd)
recpack=$prefix/bin/recpack
# Nested builds of recpack's sources compile through the compiler launcher (such as ccache) of
# the build under test, if it has one: CMake takes it from the environment for a new tree.
launcher=$(sed -n 's/^CMAKE_CXX_COMPILER_LAUNCHER:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -z "$launcher" ] || export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-$launcher}"

# A copy of the project with its inputs.
new_project() {
  cp -r "$source/tests/user_project" "$1"
  mkdir -p "$1/sounds"
  printf 'MThd\0\0\0\6\0\0\0\1\0\140' > "$1/song.mid"
  head -c 70000 /dev/urandom > "$1/sounds/bell.wav"
  printf '<p>Tip</p>\n' > "$1/tip.html"
}

# The records as direct runs make them, in the folder the build would run them from.
expect_direct_records() {
  local project=$1 out=$2
  "$recpack" -type midi -name "Song One" -midFile "$project/song.mid" -o "$work/direct.rec"
  cmp "$out/song.rec" "$work/direct.rec" || fail "song.rec differs from a direct run"
  # Dated 0 unless told otherwise, as the Bazel rule dates it.
  (cd "$project/sounds" && SOURCE_DATE_EPOCH=0 "$recpack" -type wave -file bell.wav -o "$work/direct.sdb")
  cmp "$out/bell.sdb" "$work/direct.sdb" || fail "bell.sdb differs from a direct run dated 0"
  "$recpack" -type tips -content "$project/tip.html" -o "$work/direct.tip" -next tip2.html -menu index.html -nav 1
  cmp "$out/tip.rec" "$work/direct.tip" || fail "tip.rec differs from a direct run"
}

mtime() { stat -c %.9Y "$1"; }

for generator in Ninja "Unix Makefiles"; do
  echo "== $generator"
  project=$work/project-${generator// /-}
  new_project "$project"
  cmake -S "$project" -B "$project/build" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  cmake --build "$project/build" >/dev/null
  expect_direct_records "$project" "$project/build"

  song=$(mtime "$project/build/song.rec") bell=$(mtime "$project/build/bell.sdb") tip=$(mtime "$project/build/tip.rec")
  touch "$project/song.mid"
  cmake --build "$project/build" >/dev/null
  [ "$(mtime "$project/build/song.rec")" != "$song" ] || fail "touching song.mid did not rebuild song.rec"
  [ "$(mtime "$project/build/bell.sdb")" = "$bell" ] || fail "touching song.mid rebuilt bell.sdb"
  [ "$(mtime "$project/build/tip.rec")" = "$tip" ] || fail "touching song.mid rebuilt tip.rec"

  rm "$project/tip.html" && mkdir "$project/tip.html"
  if cmake --build "$project/build" >/dev/null 2>&1; then fail "a failing run did not fail the build"; fi
  if cmake --build "$project/build" >/dev/null 2>&1; then fail "the next build shipped the failed record"; fi
done

echo "== what recpack would refuse stops the configuration"
# refused MESSAGE-PART ARGUMENTS...; refused_generator and refused_options choose how cmake
# configures.
refused_generator=Ninja
refused_options=()
refused() {
  local want=$1 project=$work/refused
  shift
  rm -rf "$project" && mkdir -p "$project"
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(r NONE)\nfind_package(recpack 1.0 REQUIRED)\nrecpack_add_record(%s)\n' \
    "$*" > "$project/CMakeLists.txt"
  local output
  if output=$(cmake -S "$project" -B "$project/build" -G "$refused_generator" -DCMAKE_PREFIX_PATH="$prefix" \
      "${refused_options[@]}" 2>&1); then
    fail "recpack_add_record($*) was accepted"
  fi
  # CMake wraps its messages: compare with the lines joined.
  output=$(tr -s ' \n' '  ' <<<"$output")
  [[ $output == *"$want"* ]] || fail "recpack_add_record($*) said: $output"
}
refused "NAME is 249 bytes; a song name holds at most 248" OUTPUT a.rec TYPE midi INPUT a.mid NAME "$(printf 'n%.0s' {1..249})"
refused "is 32 bytes; it names the database, which holds at most 31" OUTPUT a.sdb TYPE wave INPUT "$(printf 'w%.0s' {1..28}).wav"
refused "need 65536 bytes; a tips page holds at most 65535" OUTPUT a.rec TYPE tips INPUT a.html NEXT "$(printf 'x%.0s' {1..65535})"
refused "TYPE is midi, wave or tips" OUTPUT a.rec TYPE Midi INPUT a.mid NAME n
refused "another record already has the OUTPUT" "OUTPUT a.rec TYPE midi INPUT a.mid NAME n)
recpack_add_record(OUTPUT a.rec TYPE midi INPUT b.mid NAME m"
for refused_generator in Ninja "Unix Makefiles"; do
  refused 'recpack_add_record(a.rec): NAV is "maybe", not a truth value; give ON or OFF (or TRUE/FALSE, YES/NO, 1/0)' \
    OUTPUT a.rec TYPE tips INPUT a.html NAV maybe
done
refused 'DONE is "0x1", not a truth value' OUTPUT a.rec TYPE tips INPUT a.html DONE 0x1
refused 'BASE is "-NOTFOUNDx", not a truth value' OUTPUT a.rec TYPE tips INPUT a.html BASE -NOTFOUNDx
refused 'recpack_add_record(a.sdb): SOURCE_DATE_EPOCH is "yesterday", not a number of seconds since 1970-01-01 00:00:00 UTC' \
  OUTPUT a.sdb TYPE wave INPUT a.wav SOURCE_DATE_EPOCH yesterday
refused 'SOURCE_DATE_EPOCH is "9223372036854775808", not a number' \
  OUTPUT a.sdb TYPE wave INPUT a.wav SOURCE_DATE_EPOCH 9223372036854775808
refused 'SOURCE_DATE_EPOCH is "0100000000000000000000", not a number' \
  OUTPUT a.sdb TYPE wave INPUT a.wav SOURCE_DATE_EPOCH 0100000000000000000000
refused "SOURCE_DATE_EPOCH is for wave records only" OUTPUT a.rec TYPE midi INPUT a.mid NAME n SOURCE_DATE_EPOCH 5
refused_options=(-DRECPACK_SOURCE_DATE_EPOCH=-1)
refused 'SOURCE_DATE_EPOCH is "-1", not a number' OUTPUT a.sdb TYPE wave INPUT a.wav
refused_options=()

echo "== the function's keywords, under both generators"
for generator in Ninja "Unix Makefiles"; do
  project=$work/keywords-${generator// /-}
  mkdir -p "$project"
  printf 'MThd' > "$project/song.mid"
  printf '<p>x</p>' > "$project/tip.html"
  printf 'extra' > "$project/extra.txt"
  printf 'RIFF' > "$project/bell.wav"
  cat > "$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.25)
project(keywords NONE)
find_package(recpack 1.0 REQUIRED)
# The flags take CMake's truth values: each false one packs what no flag packs. These records
# share one target (OUTPUT_VARIABLE), as a target each would cost Unix Makefiles a sub-make
# per record; the records' own targets are tested on the others.
set(index 0)
foreach(value OFF FALSE 0 NO N IGNORE NOTFOUND "" x-NOTFOUND off No 0.0 -0 00)
  recpack_add_record(OUTPUT flags/nav-off-${index}.rec TYPE tips INPUT tip.html NAV "${value}" OUTPUT_VARIABLE out)
  list(APPEND collected "${out}")
  math(EXPR index "${index} + 1")
endforeach()
recpack_add_record(OUTPUT flags/all-off.rec TYPE tips INPUT tip.html NAV OFF DONE FALSE BASE 0 OUTPUT_VARIABLE out)
list(APPEND collected "${out}")
set(index 0)
foreach(value ON TRUE YES Y 1 on True y 2 -1 0.5 1e3)
  recpack_add_record(OUTPUT flags/nav-on-${index}.rec TYPE tips INPUT tip.html NAV "${value}" OUTPUT_VARIABLE out)
  list(APPEND collected "${out}")
  math(EXPR index "${index} + 1")
endforeach()
recpack_add_record(OUTPUT flags/all-on.rec TYPE tips INPUT tip.html NAV ON DONE yes BASE 1 TARGET records)
# The wave dates: the keyword, the project-wide variable, 0, and none fixed. Only the first
# has a target of its own: the others join the flags' shared target.
recpack_add_record(OUTPUT dates/keyword.sdb TYPE wave INPUT bell.wav SOURCE_DATE_EPOCH 1700000000 TARGET records)
recpack_add_record(OUTPUT dates/default.sdb TYPE wave INPUT bell.wav OUTPUT_VARIABLE out)
list(APPEND collected "${out}")
set(RECPACK_SOURCE_DATE_EPOCH 1600000000)
recpack_add_record(OUTPUT dates/variable.sdb TYPE wave INPUT bell.wav OUTPUT_VARIABLE out)
list(APPEND collected "${out}")
recpack_add_record(OUTPUT dates/over-variable.sdb TYPE wave INPUT bell.wav SOURCE_DATE_EPOCH 5 OUTPUT_VARIABLE out)
list(APPEND collected "${out}")
set(RECPACK_SOURCE_DATE_EPOCH "")
recpack_add_record(OUTPUT dates/unfixed.sdb TYPE wave INPUT bell.wav OUTPUT_VARIABLE out)
list(APPEND collected "${out}")
recpack_add_record(OUTPUT dates/unfixed-keyword.sdb TYPE wave INPUT bell.wav SOURCE_DATE_EPOCH "" OUTPUT_VARIABLE out)
list(APPEND collected "${out}")
unset(RECPACK_SOURCE_DATE_EPOCH)
recpack_add_record(OUTPUT dates/zeros.sdb TYPE wave INPUT bell.wav SOURCE_DATE_EPOCH 000000000000000000001700000000
                   OUTPUT_VARIABLE out)
list(APPEND collected "${out}")
add_custom_target(collected ALL DEPENDS ${collected})
# A path whose target name would be longer than a file name can be.
set(deep "")
foreach(i RANGE 12)
  string(APPEND deep "abcdefghijklmnopqrst/")
endforeach()
recpack_add_record(OUTPUT ${deep}deep.rec TYPE midi INPUT song.mid NAME n TARGET records)
# Two outputs whose target names would be one.
recpack_add_record(OUTPUT "odd name.rec" TYPE midi INPUT song.mid NAME n TARGET records)
recpack_add_record(OUTPUT odd_name.rec TYPE midi INPUT song.mid NAME n TARGET records)
add_custom_command(OUTPUT gen.html COMMAND ${CMAKE_COMMAND} -E echo_append generated > gen.html VERBATIM)
recpack_add_record(OUTPUT recs/song.rec TYPE midi INPUT song.mid NAME "Rock;Roll" DEPENDS extra.txt
                   OUTPUT_VARIABLE song_path TARGET records INSTALL_DESTINATION share/records)
recpack_add_record(OUTPUT recs/tip.rec TYPE tips INPUT tip.html STATUS "Step 1; then step 2" TARGET records
                   INSTALL_DESTINATION share/records)
recpack_add_record(OUTPUT gen.rec TYPE tips INPUT gen.html NEXT n TARGET records)
recpack_add_record(OUTPUT nameless.rec TYPE midi INPUT song.mid NAME "" TARGET records)
file(WRITE ${CMAKE_BINARY_DIR}/song_path.txt "${song_path}")
CMAKE
  cmake -S "$project" -B "$project/build" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
  SOURCE_DATE_EPOCH=1234 cmake --build "$project/build" >/dev/null
  [ "$(cat "$project/build/song_path.txt")" = "$project/build/recs/song.rec" ] || fail "OUTPUT_VARIABLE"

  "$recpack" -type tips -content "$project/tip.html" -o "$work/off.rec"
  "$recpack" -type tips -content "$project/tip.html" -nav 1 -o "$work/nav.rec"
  "$recpack" -type tips -content "$project/tip.html" -nav 1 -done 1 -base 1 -o "$work/on.rec"
  for record in "$project"/build/flags/nav-off-*.rec "$project/build/flags/all-off.rec"; do
    cmp "$record" "$work/off.rec" || fail "${record##*/}: a false value set a flag"
  done
  for record in "$project"/build/flags/nav-on-*.rec; do
    cmp "$record" "$work/nav.rec" || fail "${record##*/}: a true value left NAV off"
  done
  cmp "$project/build/flags/all-on.rec" "$work/on.rec" || fail "NAV ON DONE yes BASE 1"
  [ "$(find "$project/build/flags" -name 'nav-o*.rec' | wc -l)" = 26 ] || fail "not every flag record was built"

  for dated in keyword:1700000000 default:0 variable:1600000000 over-variable:5 unfixed:1234 unfixed-keyword:1234 \
      zeros:1700000000; do
    (cd "$project" && SOURCE_DATE_EPOCH=${dated#*:} "$recpack" -type wave -file bell.wav -o "$work/k.sdb")
    cmp "$project/build/dates/${dated%%:*}.sdb" "$work/k.sdb" || fail "${dated%%:*}.sdb is not dated ${dated#*:}"
  done

  # The records' own targets are named after their paths.
  if [ "$generator" = Ninja ]; then
    targets=$(ninja -C "$project/build" -t targets all)
  else
    targets=$(cmake --build "$project/build" --target help)
  fi
  for target in recpack_recs_song.rec recpack_recs_tip.rec recpack_gen.rec recpack_flags_all-on.rec \
      recpack_dates_keyword.sdb recpack_odd_name.rec recpack_odd_name.rec_2 \
      "recpack_$(printf 'abcdefghijklmnopqrst_%.0s' {1..4})deep.rec"; do
    grep -q -w -F "$target" <<<"$targets" || fail "no target $target"
  done
  if grep -q -E '[0-9a-f]{32}' <<<"$targets"; then fail "a record's target is named by a hash"; fi
  "$recpack" -type midi -name "Rock;Roll" -midFile "$project/song.mid" -o "$work/k.rec"
  cmp "$project/build/recs/song.rec" "$work/k.rec" || fail "a semicolon in NAME or the subfolder OUTPUT"
  "$recpack" -type tips -content "$project/tip.html" -status "Step 1; then step 2" -o "$work/k.rec"
  cmp "$project/build/recs/tip.rec" "$work/k.rec" || fail "a semicolon in STATUS"
  printf 'generated' > "$work/gen.html"
  "$recpack" -type tips -content "$work/gen.html" -next n -o "$work/k.rec"
  cmp "$project/build/gen.rec" "$work/k.rec" || fail "a generated INPUT"
  "$recpack" -type midi -name "" -midFile "$project/song.mid" -o "$work/k.rec"
  cmp "$project/build/nameless.rec" "$work/k.rec" || fail "an empty NAME"
  song=$(mtime "$project/build/recs/song.rec")
  touch "$project/extra.txt"
  cmake --build "$project/build" --target recpack_recs_song.rec >/dev/null
  [ "$(mtime "$project/build/recs/song.rec")" != "$song" ] || fail "DEPENDS did not rebuild the record"
  cmake --install "$project/build" --prefix "$project/installed" >/dev/null
  [ "$(ls "$project/installed/share/records")" = "$(printf 'song.rec\ntip.rec')" ] || fail "INSTALL_DESTINATION"
done

echo "== a version newer than the installed one is refused"
project=$work/version && mkdir -p "$project"
printf 'cmake_minimum_required(VERSION 3.25)\nproject(v NONE)\nfind_package(recpack 2.0 REQUIRED)\n' > "$project/CMakeLists.txt"
if cmake -S "$project" -B "$project/build" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null 2>&1; then
  fail "find_package(recpack 2.0) was accepted"
fi

echo "== recpack's sources in the same build, on a CI runner (CI=true)"
# What the parent's build would run, read from its plan: compiling recpack's sources again
# would add half a minute and nothing, since the documentation's FetchContent example
# (doc_examples) builds and runs recpack inside another project.
project=$work/project-subdirectory
new_project "$project"
CI=true cmake -S "$project" -B "$project/build" -G Ninja -DRECPACK_SOURCE_DIR="$source" >/dev/null
commands=$(ninja -C "$project/build" -t commands)
[[ $commands != *-Werror* ]] || fail "recpack compiles with -Werror inside another project"
[ "$(cat "$project/build/build_testing.txt")" = OFF ] || fail "recpack set the parent's BUILD_TESTING"
[[ $commands == *" -o recpack/recpack "* ]] || fail "the parent's build does not link recpack"
for record in song.rec bell.sdb tip.rec; do
  grep -q -F "$project/build/recpack/recpack -type " <<<"$(grep -F -- "-o $project/build/$record" <<<"$commands")" ||
    fail "$record is not packed by the subproject's recpack"
done
# Nothing is compiled here, so a folder or source that recpack names from the parent's tree
# instead of its own would go unseen: each one that the compile commands name must exist, and
# so must each source that a unit of several sources includes.
named=$(grep -o -E -- ' (-I|-isystem |-include |-c )[^ ]+' <<<"$commands" | sed -E 's/^ (-I|-isystem |-include |-c )//' | sort -u)
[[ $named == *"$source/src/"* ]] || fail "no compile command of the parent's build names recpack's sources"
for unit in $(grep -E '/Unity/unity_[0-9]+_cxx\.cxx$' <<<"$named"); do
  [ ! -e "$unit" ] || named+=$'\n'$(sed -n 's/^#include "\(.*\)"$/\1/p' "$unit")
done
while read -r path; do
  [ -e "$path" ] || fail "the parent's build compiles with $path, which does not exist"
done <<<"$named"
[[ $commands != *recpack-inspect* ]] || fail "the parent's build makes recpack-inspect"
[[ $commands != *compressed* && $commands != *gzip* ]] || fail "the parent's build makes the manual pages"
# recpack-inspect's layer is compiled only when something asks for it.
[[ $commands != */recpack_inspect.dir/* ]] || fail "the parent's default build compiles recpack-inspect's layer"
[[ $(ninja -C "$project/build" -t commands recpack-inspect) == */recpack_inspect.dir/* ]] ||
  fail "recpack-inspect cannot be built when asked for"
cmake --install "$project/build" --prefix "$project/installed" >/dev/null
[ -z "$(find "$project/installed" -type f 2>/dev/null)" ] || fail "recpack as a subproject installed files"

echo "== a plain install holds no Debian-only file"
[ ! -e "$prefix/share/doc/recpack/changelog.Debian.gz" ] || fail "a plain install holds the Debian changelog"
[ ! -e "$prefix/share/lintian" ] || fail "a plain install holds lintian overrides"
echo "user project: all checks passed"
