#!/usr/bin/env bash
# Hostile values and file names through every recipe the manuals give: recpack_add_record
# under Ninja and Unix Makefiles, the Make, Ninja and Meson recipes of docs/build-systems.md.
# Each record must equal recpack run by hand with the same bytes, and no part of a value may
# run as a command (a PWN file must not appear). What the build files cannot carry in a file
# name is refused when CMake configures, naming the value.
#   recipes_test.sh RECPACK_BUILD_DIR RECPACK_SOURCE_DIR [PREFIX]
# PREFIX: recpack already installed from that build there; without it, the test installs it
# into a scratch prefix of its own.
# Exits 77 (skipped) where make, ninja or meson is missing; KEEP=1 keeps the scratch folder.
# The hostile values are meant literally, $ and backticks included.
# shellcheck disable=SC2016
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
for tool in make ninja meson; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done
prefix=${3:-}
if [ -z "$prefix" ]; then
  prefix=$work/prefix
  cmake --install "$build" --prefix "$prefix" >/dev/null
fi
prefix=$(cd "$prefix" && pwd)
recpack=$prefix/bin/recpack
export PATH="$prefix/bin:$PATH"
unset SOURCE_DATE_EPOCH

# Values: none may be changed on its way to recpack, none may run anything.
values=("two words" "\"double\" 'single'" "it's" '$HOME' '${HOME}' '$(HOME)' '$(SHELL) $(MAKE)' '$$' 'a$'
        '`touch PWN`' '$(touch PWN)' '100%' '%%' '#hash' 'semi;colon' 'back\slash' '-leading' 'Grüße ♪'
        '|' '2>&1' '&&' '*' '$<1:x>' '@INPUT@')
# File names: the same, but for what a file name cannot hold or a build file cannot carry.
names=("two words" "it's" '$HOME' '$x' '`touch PWN`' '100%' 'back\slash' '-leading' 'Grüße ♪' 'x&y' '*')
no_command_ran() {
  [ -z "$(find "$work" -name PWN -print -quit)" ] || fail "$1: a value ran a command"
}

# The records recpack makes by hand: expected/name-N.rec (midi, NAME = values[N]),
# expected/status-N.rec (tips, STATUS), expected/file-N.rec (midi of names[N]) and
# expected/file-N.sdb (wave of names[N], dated 0).
printf 'MThd\0\0\0\6\0\0\0\1\0\140' > "$work/song.mid"
printf '<p>Tip</p>\n' > "$work/tip.html"
mkdir -p "$work/expected" "$work/inputs"
for i in "${!values[@]}"; do
  "$recpack" -type midi -name "${values[$i]}" -midFile "$work/song.mid" -o "$work/expected/name-$i.rec"
  "$recpack" -type tips -content "$work/tip.html" -status "${values[$i]}" -o "$work/expected/status-$i.rec"
done
for i in "${!names[@]}"; do
  cp "$work/song.mid" "$work/inputs/${names[$i]}.mid"
  printf 'RIFF%s' "$i" > "$work/inputs/${names[$i]}.wav"
  (cd "$work/inputs" && SOURCE_DATE_EPOCH=0 "$recpack" -type wave -file "${names[$i]}.wav" -o "$work/expected/file-$i.sdb")
done
no_command_ran "recpack run by hand"

# CMake's own quoting for a value: a bracket argument, which holds any bytes.
bracket() { printf '[==[%s]==]' "$1"; }

echo "== recpack_add_record"
# Whether recpack_add_record takes the file name under $generator (the refusals are below).
carried() { [[ $1 != *\\* && ($generator == Ninja || $1 != *'*'*) ]]; }
for generator in Ninja "Unix Makefiles"; do
  project=$work/cmake-${generator// /-}
  mkdir -p "$project"
  cp "$work/song.mid" "$work/tip.html" "$project/"
  cp -r "$work/inputs" "$project/inputs"
  {
    printf 'cmake_minimum_required(VERSION 3.25)\nproject(hostile NONE)\nfind_package(recpack 1.0 REQUIRED)\n'
    # The values' records are built by one target: a target of their own each would cost
    # Unix Makefiles a sub-make and several cmake processes per record, and add nothing that
    # the file names' records below (a target each) do not test.
    for i in "${!values[@]}"; do
      printf 'recpack_add_record(OUTPUT name-%s.rec TYPE midi INPUT song.mid NAME %s OUTPUT_VARIABLE out)\n' "$i" "$(bracket "${values[$i]}")"
      printf 'list(APPEND value_records "${out}")\n'
      printf 'recpack_add_record(OUTPUT status-%s.rec TYPE tips INPUT tip.html STATUS %s OUTPUT_VARIABLE out)\n' "$i" "$(bracket "${values[$i]}")"
      printf 'list(APPEND value_records "${out}")\n'
    done
    printf 'add_custom_target(values ALL DEPENDS ${value_records})\n'
    for i in "${!names[@]}"; do
      carried "${names[$i]}" || continue
      printf 'recpack_add_record(OUTPUT %s TYPE midi INPUT %s NAME n TARGET records)\n' \
        "$(bracket "files/${names[$i]}.rec")" "$(bracket "inputs/${names[$i]}.mid")"
      printf 'recpack_add_record(OUTPUT %s TYPE wave INPUT %s TARGET records)\n' \
        "$(bracket "files/${names[$i]}.sdb")" "$(bracket "inputs/${names[$i]}.wav")"
    done
    # A bare flag keyword sets its flag: last, or before another keyword.
    printf 'recpack_add_record(OUTPUT bare-nav.rec TYPE tips INPUT tip.html TARGET records NAV)\n'
    printf 'recpack_add_record(OUTPUT bare-all.rec TYPE tips INPUT tip.html DONE NAV BASE TARGET records)\n'
  } > "$project/CMakeLists.txt"
  cmake -S "$project" -B "$project/build" -G "$generator" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null ||
    fail "$generator: the hostile values stopped the configuration"
  cmake --build "$project/build" >"$project/log" 2>&1 || { cat "$project/log"; fail "$generator: the build failed"; }
  for i in "${!values[@]}"; do
    cmp "$project/build/name-$i.rec" "$work/expected/name-$i.rec" || fail "$generator: NAME ${values[$i]}"
    cmp "$project/build/status-$i.rec" "$work/expected/status-$i.rec" || fail "$generator: STATUS ${values[$i]}"
  done
  "$recpack" -type midi -name n -midFile "$work/song.mid" -o "$work/n.rec"
  for i in "${!names[@]}"; do
    carried "${names[$i]}" || continue
    cmp "$project/build/files/${names[$i]}.rec" "$work/n.rec" || fail "$generator: INPUT ${names[$i]}.mid"
    cmp "$project/build/files/${names[$i]}.sdb" "$work/expected/file-$i.sdb" || fail "$generator: INPUT ${names[$i]}.wav"
  done
  "$recpack" -type tips -content "$work/tip.html" -nav 1 -o "$work/nav.rec"
  cmp "$project/build/bare-nav.rec" "$work/nav.rec" || fail "$generator: a bare NAV did not set the flag"
  "$recpack" -type tips -content "$work/tip.html" -done 1 -nav 1 -base 1 -o "$work/all.rec"
  cmp "$project/build/bare-all.rec" "$work/all.rec" || fail "$generator: bare DONE NAV BASE did not set the flags"
  # Nothing is rebuilt by a second build: every command's outputs are named as written.
  cmake --build "$project/build" >"$project/log" 2>&1
  ! grep -q 'Packing' "$project/log" || fail "$generator: a second build packed again"
  no_command_ran "recpack_add_record under $generator"
done

echo "== what the build files cannot carry stops the configuration"
refused_generator=Ninja
refused() {
  local want=$1 project=$work/refused
  shift
  rm -rf "$project" && mkdir -p "$project"
  printf 'cmake_minimum_required(VERSION 3.25)\nproject(r NONE)\nfind_package(recpack 1.0 REQUIRED)\nrecpack_add_record(%s)\n' \
    "$*" > "$project/CMakeLists.txt"
  local output
  if output=$(cmake -S "$project" -B "$project/build" -G "$refused_generator" -DCMAKE_PREFIX_PATH="$prefix" 2>&1); then
    fail "recpack_add_record($*) was accepted"
  fi
  output=$(tr -s ' \n' '  ' <<<"$output")
  [[ $output == *"$want"* ]] || fail "recpack_add_record($*) said: $output"
}
refused 'recpack_add_record(a.rec): NAME "a b" holds a newline, which the build files cannot carry' \
  'OUTPUT a.rec TYPE midi INPUT a.mid NAME "a
b"'
refused 'recpack_add_record(a.rec): INPUT "'"$work"'/refused/build/a;b.mid" holds a ;, which the build files cannot carry in a file name' 'OUTPUT a.rec TYPE midi INPUT [=[a;b.mid]=] NAME n'
refused 'INPUT "'"$work"'/refused/build/a\b.mid" holds a \' 'OUTPUT a.rec TYPE midi INPUT [=[a\b.mid]=] NAME n'
refused 'OUTPUT "'"$work"'/refused/build/$(HOME).rec" holds a $( or $<' 'OUTPUT [=[$(HOME).rec]=] TYPE midi INPUT a.mid NAME n'
refused 'recpack_add_record(a.sdb): SOURCE_DATE_EPOCH is "2212122410", later than 2212122409 (2040-02-06 06:26:49 UTC), the last second a sound database can hold' \
  OUTPUT a.sdb TYPE wave INPUT a.wav SOURCE_DATE_EPOCH 2212122410
refused 'SOURCE_DATE_EPOCH is "9223372036854775807", later than 2212122409' \
  OUTPUT a.sdb TYPE wave INPUT a.wav SOURCE_DATE_EPOCH 9223372036854775807
refused_generator="Unix Makefiles"
refused 'OUTPUT "'"$work"'/refused/build/*.rec" holds a * or ? (under Unix Makefiles)' 'OUTPUT *.rec TYPE midi INPUT a.mid NAME n'

# The recipe that docs/build-systems.md writes with cat > FILE <<'EOF'.
documented() {
  awk -v file="$1" '$0 == "cat > " file " <<'"'"'EOF'"'"'" { on = 1; next } on && $0 == "EOF" { exit } on' \
    "$source/docs/build-systems.md"
}
# File names that make and Ninja can name in a rule: no spaces, no :, no ;.
rule_names=("it's" '$HOME' '$(HOME)' 'y$(touch>PWN)' 'z`touch>PWN`' '100%' '#hash' 'back\slash' '-leading' 'Grüße'
            'x&y' 'st*r' 'q"d' 'c,comma' 'g$<x>')
# Each input's bytes end with its name, so that a rule that reads another input is seen.
new_rule_folder() {
  local name
  mkdir -p "$1/in"
  for name in "${rule_names[@]}"; do
    { cat "$work/song.mid" && printf '%s' "$name"; } > "$1/in/$name.mid"
    printf 'RIFF%s' "$name" > "$1/in/$name.wav"
  done
}
# The rules' records as recpack makes them by hand, from a folder of the same inputs:
# expected/rule-N.rec (midi of in/NAME.mid named NAME, NAME = rule_names[N]), rule-N-n.rec (the
# same named n) and expected/rule-N.sdb (wave of in/NAME.wav, run in in/, dated 0).
new_rule_folder "$work/rule-inputs"
for i in "${!rule_names[@]}"; do
  name=${rule_names[$i]}
  (cd "$work/rule-inputs" && "$recpack" -type midi -name "$name" -midFile "in/$name.mid" -o "$work/expected/rule-$i.rec" &&
    "$recpack" -type midi -name n -midFile "in/$name.mid" -o "$work/expected/rule-$i-n.rec" &&
    cd in && SOURCE_DATE_EPOCH=0 "$recpack" -type wave -file "$name.wav" -o "$work/expected/rule-$i.sdb")
done
expect_rule_records() {
  local recipe=$1 folder=$2 i name
  for i in "${!rule_names[@]}"; do
    name=${rule_names[$i]}
    cmp "$folder/out/$name.rec" "$work/expected/rule-$i.rec" || fail "$recipe: $name.rec"
    cmp "$folder/out/$name.sdb" "$work/expected/rule-$i.sdb" || fail "$recipe: $name.sdb"
  done
  no_command_ran "$recipe"
}

echo "== the Make recipe, with a wildcard list of inputs"
folder=$work/make
new_rule_folder "$folder"
{
  documented Makefile
  printf '\nhostile: $(patsubst in/%%.mid,out/%%.rec,$(wildcard in/*.mid)) $(patsubst in/%%.wav,out/%%.sdb,$(wildcard in/*.wav))\n'
  # Each output beside its input's name, in out/: the documented rules with the folders moved.
  printf 'out/%%.rec: in/%%.mid\n'
  documented Makefile | awk '/^%\.rec:/ { on = 1; next } on && /^\t/ { print; next } { on = 0 }'
  printf 'out/%%.sdb: in/%%.wav\n'
  documented Makefile | awk '/^%\.sdb:/ { on = 1; next } on && /^\t/ { print; next } { on = 0 }'
} > "$folder/Makefile"
(cd "$folder" && SOURCE_DATE_EPOCH=0 make -s hostile) >"$folder/log" 2>&1 || { cat "$folder/log"; fail "make"; }
expect_rule_records Make "$folder"

echo "== the Ninja recipe"
folder=$work/ninja
new_rule_folder "$folder"
# As build.ninja spells a path ($, space and : escaped) and a value for the rules' quotes.
ninja_path() { local p=${1//\$/\$\$}; p=${p// /\$ }; printf '%s' "${p//:/\$:}"; }
ninja_value() { local v=${1//\'/\'\\\'\'}; printf '%s' "${v//\$/\$\$}"; }
{
  documented build.ninja | awk '/^build / { exit } { print }'
  for name in "${rule_names[@]}"; do
    printf 'build %s: midi %s\n  name = %s\n' "$(ninja_path "out/$name.rec")" "$(ninja_path "in/$name.mid")" \
      "$(ninja_value "$name")"
    printf 'build %s: wave %s\n  dir = in\n  file = %s\n' "$(ninja_path "out/$name.sdb")" \
      "$(ninja_path "in/$name.wav")" "$(ninja_value "$name.wav")"
  done
} > "$folder/build.ninja"
(cd "$folder" && SOURCE_DATE_EPOCH=0 ninja) >"$folder/log" 2>&1 || { cat "$folder/log"; fail "ninja"; }
expect_rule_records Ninja "$folder"

echo "== the Meson recipe"
folder=$work/meson
new_rule_folder "$folder"
# Meson writes an argument that is && alone unquoted, as the shell's operator, makes every \
# in an argument a /, and replaces @INPUT@ and its like.
meson_carries() { [[ $1 != '&&' && $1 != *\\* && $1 != *@*@* ]]; }
# As a Meson string spells a value.
meson_string() { local v=${1//\\/\\\\}; printf "'%s'" "${v//\'/\\\'}"; }
{
  printf "project('hostile', meson_version: '>=0.60')\nrecpack = find_program('recpack')\n"
  for i in "${!values[@]}"; do
    meson_carries "${values[$i]}" || continue
    printf "custom_target('name%s', input: 'song.mid', output: 'name-%s.rec', build_by_default: true,\n" "$i" "$i"
    printf "  command: [recpack, '-type', 'midi', '-name', %s, '-midFile', '@INPUT@', '-o', '@OUTPUT@'])\n" \
      "$(meson_string "${values[$i]}")"
  done
  for i in "${!rule_names[@]}"; do
    # Meson reads a \ in a file name as the end of a folder's name.
    [[ ${rule_names[$i]} != *\\* ]] || continue
    printf "custom_target('file%s', input: %s, output: 'file-%s.rec', build_by_default: true,\n" "$i" \
      "$(meson_string "in/${rule_names[$i]}.mid")" "$i"
    printf "  command: [recpack, '-type', 'midi', '-name', 'n', '-midFile', '@INPUT@', '-o', '@OUTPUT@'])\n"
    printf "custom_target('wave%s', input: %s, output: 'file-%s.sdb', build_by_default: true,\n" "$i" \
      "$(meson_string "in/${rule_names[$i]}.wav")" "$i"
    printf "  command: ['sh', '-c', 'cd \"\$1\" && exec \"\$2\" -type wave -file \"\$3\" -o \"\$4\"', 'sh',\n"
    printf "            meson.current_source_dir() / 'in', recpack, %s,\n" "$(meson_string "${rule_names[$i]}.wav")"
    printf "            meson.current_build_dir() / 'file-%s.sdb'],\n" "$i"
    printf "  env: {'SOURCE_DATE_EPOCH': '0'})\n"
  done
} > "$folder/meson.build"
cp "$work/song.mid" "$folder/"
(cd "$folder" && meson setup build && meson compile -C build) >"$folder/log" 2>&1 || { cat "$folder/log"; fail "meson"; }
for i in "${!values[@]}"; do
  meson_carries "${values[$i]}" || continue
  cmp "$folder/build/name-$i.rec" "$work/expected/name-$i.rec" || fail "Meson: -name ${values[$i]}"
done
for i in "${!rule_names[@]}"; do
  [[ ${rule_names[$i]} != *\\* ]] || continue
  cmp "$folder/build/file-$i.rec" "$work/expected/rule-$i-n.rec" || fail "Meson: ${rule_names[$i]}.mid"
  cmp "$folder/build/file-$i.sdb" "$work/expected/rule-$i.sdb" || fail "Meson: ${rule_names[$i]}.wav"
done
no_command_ran Meson
echo "recipes: all checks passed"
