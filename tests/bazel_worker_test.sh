#!/usr/bin/env bash
# recpack's Bazel rule with its persistent worker turned on (--@recpack//bazel:worker), in the
# test workspace (tests/bazel/workspace), offline with Debian's Bazel: every record that the
# worker may pack goes to recpack-worker, and every record equals the plain actions' byte for
# byte; run as a plain process from its flag file (--strategy=RecpackRecord=local, as a remote
# executor runs it) it makes the same records again. Song names that a flag file would not
# carry as they are go to plain actions. The Bazel server is shut down at the end, whatever
# happens.
#   bazel_worker_test.sh RECPACK SOURCE_DIR     (RECPACK: the recpack that CMake built)
# Exits 77 (skipped) where bazel is missing.
set -euo pipefail
recpack=$(realpath "$1")
source=$(realpath "$2")
workspace=$source/tests/bazel/workspace
command -v bazel >/dev/null || { echo "bazel missing: skipped"; exit 77; }

# shellcheck source=tests/bazel/offline.sh
source "$source/tests/bazel/offline.sh"
work=$(mktemp -d)
trap 'bazel_test_end $? >/dev/null 2>&1' EXIT
fail() { echo "FAIL: $*"; exit 1; }
offline_bazelrc "$source" "$work/offline.bazelrc" "build --jobs=2"
bz() { bazel_in worker "$@"; }
worker=(--@recpack//bazel:worker --experimental_worker_allow_json_protocol)
targets=(//:records //worker:records)
records=(song.rec nameless.rec bell.sdb dated/bell.sdb tip.rec pages/a.rec pages/b.rec twins/x/a.rec
         twins/y/a.rec worker/at.rec worker/accented.rec worker/two_lines.rec)
# The summary line of a build's processes, and how many of them were of a kind ("worker").
summary() { grep -o 'INFO: [0-9]* process[a-z]*: .*' "$work/log" | tail -1; }
count() { summary | grep -o "[0-9]* $1" | cut -d' ' -f1 || true; }
same_as_plain() {
  for record in "${records[@]}"; do
    cmp "$bin/$record" "$work/plain/$record" || fail "$record differs from the plain action's $1"
  done
}

echo "== plain actions"
bz build "${targets[@]}" >"$work/log" 2>&1 || { cat "$work/log"; fail "bazel build"; }
bin=$(bz info bazel-bin 2>/dev/null)
mkdir -p "$work/plain/worker" "$work/plain/dated" "$work/plain/pages" "$work/plain/twins/x" "$work/plain/twins/y"
for record in "${records[@]}"; do cp "$bin/$record" "$work/plain/$record"; done
(cd "$workspace" && "$recpack" -type midi -name "@home" -midFile song.mid -o "$work/at.rec")
(cd "$workspace" && "$recpack" -type midi -name "Sé à 東京" -midFile song.mid -o "$work/accented.rec")
(cd "$workspace" && "$recpack" -type midi -name $'two\nlines' -midFile song.mid -o "$work/two_lines.rec")
for name in at accented two_lines; do
  cmp "$bin/worker/$name.rec" "$work/$name.rec" || fail "worker/$name.rec differs from the CMake-built recpack's"
done

echo "== the persistent worker"
bz build "${worker[@]}" "${targets[@]}" >"$work/log" 2>&1 || { cat "$work/log"; fail "bazel build with the worker"; }
summary
# Every record but the two whose song names go to plain actions.
[ "$(count worker)" = 10 ] || fail "not 10 records packed by the worker"
same_as_plain "(worker)"

echo "== recpack-worker as a plain process, from its flag file"
for record in "${records[@]}"; do rm -f "$bin/$record"; done
bz build "${worker[@]}" --strategy=RecpackRecord=local "${targets[@]}" >"$work/log" 2>&1 ||
  { cat "$work/log"; fail "bazel build with the worker as a plain process"; }
summary
[ "$(count local)" = 12 ] || fail "not 12 records packed by local processes"
same_as_plain "(worker from its flag file)"
echo "bazel worker: all checks passed"
