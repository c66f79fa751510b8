#!/usr/bin/env bash
# The README's first command (-DBUILD_TESTING=OFF) builds what a newcomer uses, recpack and
# recpack-inspect, and not recpack-worker, which only the Bazel rule and the tests use; with
# -DRECPACK_BUILD_WORKER=ON it does. Only configured: the commands are read, not run.
#   first_build_test.sh RECPACK_SOURCE_DIR
set -euo pipefail
source=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
command -v ninja >/dev/null || { echo "ninja is not installed"; exit 77; }
# The root's LICENSE is the MIT licence that packaging/copyright gives, word for word.
[ -e "$source/LICENSE" ] || fail "no LICENSE at the root"
diff <(sed -n '/^Permission is hereby granted/,$p' "$source/LICENSE") \
  <(sed -n '/^ Permission is hereby granted/,/^ THE SOFTWARE\.$/p' "$source/packaging/copyright" | sed 's/^ \.$//; s/^ //') ||
  fail "LICENSE is not packaging/copyright's licence"

cmake -S "$source" -B "$work/newcomer" -G Ninja -DBUILD_TESTING=OFF >/dev/null
default=$(ninja -C "$work/newcomer" -t commands all)
[[ $default == *src/frontend/main.cpp* ]] || fail "the first command does not build recpack"
[[ $default == *src/inspect/main.cpp* ]] || fail "the first command does not build recpack-inspect"
[[ $default != *src/worker/* ]] || fail "the first command builds recpack-worker"
cmake -S "$source" -B "$work/newcomer" -DRECPACK_BUILD_WORKER=ON >/dev/null
[[ $(ninja -C "$work/newcomer" -t commands all) == *src/worker/main.cpp* ]] ||
  fail "-DRECPACK_BUILD_WORKER=ON does not build recpack-worker"
echo "first build: all checks passed"
