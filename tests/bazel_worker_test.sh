#!/usr/bin/env bash
# recpack's Bazel rule and its persistent worker, in the test workspace (tests/bazel/workspace),
# offline with Debian's Bazel. Every record action is one of recpack-worker, whatever the
# strategy, with one cache key: a plain `bazel build`, with no flag, packs every record on the
# worker (Bazel's proto worker protocol needs none); a disk cache filled by sandboxed actions
# serves every record action of a build with --strategy=RecpackRecord=worker; run as a plain
# process from its flag file (--strategy=RecpackRecord=local, as a remote executor runs it) it
# makes the same records again. Every record, song names that are not ASCII, that begin with
# "@" or hold a line break among them, equals the CMake-built recpack's byte for byte. The
# Bazel servers are shut down at the end, whatever happens.
#   bazel_worker_test.sh RECPACK SOURCE_DIR     (RECPACK: the recpack that CMake built)
# Exits 77 (skipped) where bazel or python3 is missing.
set -euo pipefail
recpack=$(realpath "$1")
source=$(realpath "$2")
workspace=$source/tests/bazel/workspace
for program in bazel python3; do
  command -v "$program" >/dev/null || { echo "$program missing: skipped"; exit 77; }
done

# shellcheck source=tests/bazel/records.sh
source "$source/tests/bazel/records.sh"
# shellcheck source=tests/bazel/offline.sh
source "$source/tests/bazel/offline.sh"
work=$(mktemp -d)
trap 'bazel_test_end $? >/dev/null 2>&1' EXIT
fail() { echo "FAIL: $*"; exit 1; }
offline_bazelrc "$source" "$work/offline.bazelrc" "build --jobs=2"
targets=(//:records //worker:records)
all=14  # the record actions of the targets
# The summary line of a build's processes, and how many of them were of a kind ("worker").
summary() { grep -o 'INFO: [0-9]* process[a-z]*: .*' "$work/log" | tail -1; }
count() { summary | grep -o "[0-9]* $1" | cut -d' ' -f1 || true; }

direct=$work/direct
direct_records "$recpack" "$workspace" "$direct"
(cd "$workspace" && "$recpack" -type midi -name "@home" -midFile song.mid -o "$direct/at.rec")
(cd "$workspace" && "$recpack" -type midi -name "Sé à 東京" -midFile song.mid -o "$direct/accented.rec")
(cd "$workspace" && "$recpack" -type midi -name $'two\nlines' -midFile song.mid -o "$direct/two_lines.rec")
same_as_cmake() {  # same_as_cmake OUTPUT_BASE_NAME WAY
  local bin name
  bin=$(bazel_in "$1" info bazel-bin 2>/dev/null)
  same_records "$bin" "$direct"
  for name in at accented two_lines; do
    cmp "$bin/worker/$name.rec" "$direct/$name.rec" || fail "worker/$name.rec differs from the CMake-built recpack's ($2)"
  done
}

echo "== a plain bazel build: every record on the worker"
bazel_in one build "${targets[@]}" >"$work/log" 2>&1 || { cat "$work/log"; fail "bazel build"; }
summary
[ "$(count worker)" = $all ] || fail "not $all records packed by the worker"
same_as_cmake one "worker"

echo "== sandboxed actions fill a disk cache, which serves every record of a worker build"
bazel_in two build --strategy=RecpackRecord=sandboxed --disk_cache="$work/disk" "${targets[@]}" >"$work/log" 2>&1 ||
  { cat "$work/log"; fail "bazel build --strategy=RecpackRecord=sandboxed"; }
summary
[ "$(count linux-sandbox)" -ge $all ] || fail "not $all records packed by sandboxed actions"
same_as_cmake two "sandboxed"
bazel_in one clean >/dev/null 2>&1
bazel_in one build --strategy=RecpackRecord=worker --disk_cache="$work/disk" --execution_log_json_file="$work/hits.json" \
  "${targets[@]}" >"$work/log" 2>&1 || { cat "$work/log"; fail "bazel build --strategy=RecpackRecord=worker with the disk cache"; }
summary
# Each record action by its runner, from the execution log: Bazel 4 counts a disk cache's hits
# as remote cache hits.
runners=$(record_runners "$work/hits.json")
echo "$runners"
[ "$(xargs <<<"$runners")" = "$all remote_cache_hit true" ] || fail "not every record action came from the disk cache: $runners"
same_as_cmake one "from the disk cache"

echo "== recpack-worker as a plain process, from its flag file"
bazel_in one clean >/dev/null 2>&1
bazel_in one build --strategy=RecpackRecord=local "${targets[@]}" >"$work/log" 2>&1 ||
  { cat "$work/log"; fail "bazel build with the worker as a plain process"; }
summary
[ "$(count local)" = $all ] || fail "not $all records packed by local processes"
same_as_cmake one "from its flag file"
echo "bazel worker: all checks passed"
