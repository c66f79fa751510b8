#!/usr/bin/env bash
# recpack in a Meson build: the project in tests/meson_project packs one record of each type
# with the installed recpack, and each record equals a direct run (the wave database dated by
# the recipe's env: SOURCE_DATE_EPOCH 0, over the build's own, so byte for byte).
#   meson_project_test.sh RECPACK_BUILD_DIR RECPACK_SOURCE_DIR [PREFIX]
# PREFIX: recpack already installed from that build there; without it, the test installs it
# into a scratch prefix of its own.
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# Without Meson there is nothing to test: the test is reported as skipped (.ci/run installs it).
command -v meson >/dev/null || { echo "meson is not installed"; exit 77; }

prefix=${3:-}
if [ -z "$prefix" ]; then
  prefix=$work/prefix
  cmake --install "$build" --prefix "$prefix" >/dev/null
fi
prefix=$(cd "$prefix" && pwd)
export PATH="$prefix/bin:$PATH" SOURCE_DATE_EPOCH=1000000000
recpack=$prefix/bin/recpack

project=$work/project
cp -r "$source/tests/meson_project" "$project"
mkdir -p "$project/songs" "$project/sounds"
printf 'MThd\0\0\0\6\0\0\0\1\0\140' > "$project/songs/intro.mid"
head -c 70000 /dev/urandom > "$project/sounds/bell.wav"
printf '<p>Tip</p>\n' > "$project/tip.html"

meson setup "$project/build" "$project" >/dev/null
meson compile -C "$project/build" >/dev/null

"$recpack" -type midi -name Intro -midFile "$project/songs/intro.mid" -o "$work/direct.rec"
cmp "$project/build/intro.rec" "$work/direct.rec" || fail "intro.rec differs from a direct run"
(cd "$project/sounds" && SOURCE_DATE_EPOCH=0 "$recpack" -type wave -file bell.wav -o "$work/direct.sdb")
cmp "$project/build/bell.sdb" "$work/direct.sdb" || fail "bell.sdb differs from a direct run dated 0 by env:"
[ "$(head -c 9 "$project/build/bell.sdb" | tr -d '\0')" = "bell.wav" ] || fail "bell.sdb is not named bell.wav"
"$recpack" -type tips -content "$project/tip.html" -o "$work/direct.tip" -next tip2.html \
  -status "Step 1; then step 2" -nav 1
cmp "$project/build/tip.rec" "$work/direct.tip" || fail "tip.rec differs from a direct run"

touch "$project/songs/intro.mid"
[ "$(meson compile -C "$project/build" 2>&1 | grep -c 'Generating song')" -ge 1 ] || fail "touching the input did not rebuild"
echo "meson project: all checks passed"
