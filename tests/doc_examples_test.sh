#!/usr/bin/env bash
# Every example of README.md and docs/*.md, run as a reader would run it: recpack installed
# from its build folder into a scratch prefix whose bin is on PATH, one empty folder per page.
#   ```console  a terminal session: "$ " starts a command (a trailing \ continues it), the
#               lines up to the next command are its standard output and error, compared
#               byte for byte. A command that shows no output must exit 0.
#   ```sh       a script, run in a subshell with set -e; it must exit 0.
#   other       (cmake, make, ninja, meson, python) an excerpt: each of its lines must stand
#               in a block of docs/*.md, where it is run.
# An HTML comment on the line before a block changes that:
#   <!-- not run: REASON -->  the commands must parse.
#   <!-- setup: ... -->       the README's set-up commands: they must parse, and the first runs
#                             with cmake left out, against this build, printing what the block
#                             after <!-- output of the first setup command --> shows.
#   doc_examples_test.sh RECPACK_BUILD_DIR RECPACK_SOURCE_DIR [PREFIX]
# PREFIX: recpack already installed from that build there (ctest shares one install among
# the tests); without it, the test installs it into a scratch prefix of its own.
# Exits 77 (skipped) where a tool that the examples use is missing.
set -uo pipefail
shopt -s nullglob
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# The examples use these beside recpack; without one the test is reported as skipped (.ci/run
# installs them).
for tool in git make ninja meson xxd; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done

prefix=${3:-}
if [ -z "$prefix" ]; then
  prefix=$work/prefix
  cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }
fi
prefix=$(cd "$prefix" && pwd)
export PATH="$prefix/bin:$PATH" LC_ALL=C.UTF-8 TZ=UTC
# Nested builds of recpack's sources compile through the compiler launcher (such as ccache) of
# the build under test, if it has one: CMake takes it from the environment for a new tree.
launcher=$(sed -n 's/^CMAKE_CXX_COMPILER_LAUNCHER:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -z "$launcher" ] || export CMAKE_CXX_COMPILER_LAUNCHER="${CMAKE_CXX_COMPILER_LAUNCHER:-$launcher}"
unset SOURCE_DATE_EPOCH CDPATH

# The FetchContent example clones recpack: a repository of the sources under test, on main.
export RECPACK_REPOSITORY=$work/repository
mkdir -p "$RECPACK_REPOSITORY"
(cd "$source" && git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' file; do [ -e "$file" ] && printf '%s\0' "$file"; done |
  tar --null -T - -cf -) | tar -C "$RECPACK_REPOSITORY" -xf -
git -C "$RECPACK_REPOSITORY" init -q -b main &&
  git -C "$RECPACK_REPOSITORY" add -A &&
  git -C "$RECPACK_REPOSITORY" -c user.name=test -c user.email=test@localhost commit -q -m sources ||
  fail "no repository of the sources for the FetchContent example"

# split PAGE FOLDER: each fenced block of PAGE as FOLDER/N.lang, N.mark (the HTML comment on
# the line before it, if any), N.line and N.body.
split() {
  awk -v out="$2" '
    !inside && /^```/ {
      n++; inside = 1; file = sprintf("%s/%03d", out, n)
      lang = substr($0, 4); if (lang == "") lang = "text"
      print lang > (file ".lang"); close(file ".lang")
      print mark > (file ".mark"); close(file ".mark")
      print NR > (file ".line"); close(file ".line")
      printf "" > (file ".body")
      mark = ""; next
    }
    inside && /^```[ \t]*$/ { inside = 0; close(file ".body"); next }
    inside { print > (file ".body"); next }
    /^<!-- .* -->$/ { mark = substr($0, 6, length($0) - 9); next }
    !/^[ \t]*$/ { mark = "" }
  ' "$1"
}

# cmds_in FOLDER: the number of FOLDER/*.cmd, in cmds.
cmds_in() { local files=("$1"/*.cmd); cmds=${#files[@]}; }

# console_steps BODY FOLDER: the commands of a console block as FOLDER/K.cmd with what they
# print as FOLDER/K.expected, K counting on from the files already there.
console_steps() {
  cmds_in "$2"
  local k=$cmds continued=0 line
  while IFS= read -r line; do
    if ((continued)); then
      printf '%s\n' "$line" >> "$2/$k.cmd"
    elif [[ $line == '$ '* ]]; then
      k=$((k + 1))
      printf '%s\n' "${line#'$ '}" > "$2/$k.cmd"
      : > "$2/$k.expected"
    else
      printf '%s\n' "$line" >> "$2/$k.expected"
      continue
    fi
    [[ $line == *\\ ]] && continued=1 || continued=0
  done < "$1"
}

pages=("$source/README.md" "$source"/docs/*.md)
blocks=$work/blocks
mkdir -p "$blocks"
for page in "${pages[@]}"; do
  mkdir -p "$blocks/$(basename "$page")"
  split "$page" "$blocks/$(basename "$page")"
done

ran=0
setups=()
for page in "${pages[@]}"; do
  name=$(basename "$page")
  echo "== $name"
  steps=$work/steps/$name
  folder=$work/pages/$name
  mkdir -p "$steps" "$folder"
  driver=$steps/driver.sh
  printf 'cd %q\n' "$folder" > "$driver"
  first_setup_output=
  for lang_file in "$blocks/$name"/*.lang; do
    block=${lang_file%.lang}
    lang=$(<"$lang_file") mark=$(<"$block.mark") where="$name:$(<"$block.line")"
    case $mark in
      "not run: "* | setup:*)
        if [[ $lang == console ]]; then
          mkdir -p "$block.parse" && console_steps "$block.body" "$block.parse"
          cat "$block.parse"/*.cmd > "$block.commands" 2>/dev/null || : > "$block.commands"
        else
          cp "$block.body" "$block.commands"
        fi
        if [[ $lang == sh || $lang == console ]]; then
          bash -n "$block.commands" 2>"$block.err" || fail "$where does not parse: $(cat "$block.err")"
        fi
        if [[ $mark == setup:* ]]; then
          setups+=("$block")
        fi
        continue ;;
      "output of the first setup command")
        first_setup_output=$block.body
        continue ;;
    esac
    case $lang in
      console)
        cmds_in "$steps" && before=$cmds
        console_steps "$block.body" "$steps"
        cmds_in "$steps" && after=$cmds
        for ((k = before + 1; k <= after; k++)); do
          echo "$where" > "$steps/$k.where"
          { echo '{'; cat "$steps/$k.cmd"; echo "} >$(printf %q "$steps/$k.out") 2>&1 </dev/null"
            echo "status=\$?; echo \$status >$(printf %q "$steps/$k.status"); (exit \$status)"; } >> "$driver"
        done ;;
      sh)
        cmds_in "$steps" && k=$((cmds + 1))
        cp "$block.body" "$steps/$k.cmd"
        echo "$where" > "$steps/$k.where"
        { echo '( set -e'; cat "$block.body"; echo ") >$(printf %q "$steps/$k.out") 2>&1 </dev/null"
          echo "status=\$?; echo \$status >$(printf %q "$steps/$k.status"); (exit \$status)"; } >> "$driver" ;;
      text) ;;
      *)
        others=()
        for other in "$blocks"/*.md/[0-9]*.body; do
          [[ $other == "$block.body" || $other == "$blocks/README.md/"* ]] || others+=("$other")
        done
        # The block's lines, in order, that no other block holds whole. The block is told from
        # the others by its name, not by NR == FNR: an empty block would make the first other
        # block's lines its own.
        while IFS= read -r line; do
          fail "$where: the line \"$line\" stands in no block of docs/, where it would be run"
        done < <(awk 'FILENAME == ARGV[1] { if ($0 !~ /^[[:space:]]*$/ && !($0 in seen)) { seen[$0]; lines[++n] = $0 }; next }
                      { found[$0] }
                      END { for (i = 1; i <= n; i++) if (!(lines[i] in found)) print lines[i] }' "$block.body" "${others[@]}") ;;
    esac
  done
  if [[ $name == README.md ]]; then
    [ ${#setups[@]} -ge 2 ] || fail "README.md: fewer than two set-up commands"
    # The first two: build and pack, build and test. Run with cmake and ctest left out.
    mkdir -p "$work/setup"
    ln -s "$build" "$work/setup/build"
    ln -s "$source/examples" "$work/setup/examples"
    for i in 0 1; do
      (cd "$work/setup" && bash -c 'cmake() { :; }; ctest() { :; }; '"$(<"${setups[$i]}.commands")") \
        > "$work/setup/$i.out" 2>&1 || fail "README.md:$(<"${setups[$i]}.line"): set-up command $((i + 1)) failed"
    done
    if [ -z "$first_setup_output" ]; then
      fail "README.md shows no output of the first set-up command"
    elif ! diff -u "$first_setup_output" "$work/setup/0.out"; then
      fail "README.md: the first set-up command printed something else"
    fi
    grep -q 'cmake --build build' "${setups[0]}.commands" || fail "the first set-up command builds nothing"
    grep -q 'ctest' "${setups[1]}.commands" || fail "the second set-up command runs no tests"
  fi
  (cd "$folder" && bash "$driver") > "$steps/driver.out" 2>&1
  [ -s "$steps/driver.out" ] && { echo "the page's shell said:"; cat "$steps/driver.out"; }
  cmds_in "$steps" && count=$cmds
  for ((k = 1; k <= count; k++)); do
    cmd=$steps/$k.cmd
    where=$(<"$steps/$k.where")
    ran=$((ran + 1))
    if [ ! -e "$steps/$k.status" ]; then
      fail "$where: never ran: $(<"$cmd")"
    elif [ -e "$steps/$k.expected" ] && [ -s "$steps/$k.expected" ]; then
      diff -u --label "$where: $(head -1 "$cmd")" --label output "$steps/$k.expected" "$steps/$k.out" ||
        fail "$where: $(head -1 "$cmd") printed something else"
    elif [ "$(<"$steps/$k.status")" != 0 ]; then
      cat "$steps/$k.out"
      fail "$where: exit code $(<"$steps/$k.status"): $(head -1 "$cmd")"
    elif [ -e "$steps/$k.expected" ] && [ -s "$steps/$k.out" ]; then
      cat "$steps/$k.out"
      fail "$where: $(head -1 "$cmd") printed what the page does not show"
    fi
  done
  setups=()
done
[ "$ran" -gt 0 ] || fail "no example ran"
if [ "$failures" -gt 0 ]; then
  echo "$failures examples failed"
  exit 1
fi
echo "documentation: all $ran examples ran as shown"
