#!/usr/bin/env bash
# recpack's Bazel rule on a remote executor, offline: Bazel's own test remote worker, built from
# Debian's bazel-bootstrap-source with javac against Bazel's server jar and listening on
# 127.0.0.1 alone, on a free port. The test workspace (tests/bazel/workspace) is built with
# --remote_executor, recpack compiled and linked locally: the execution log shows that every
# record action ran remotely, and the records, song names and tips strings that are not ASCII
# among them, equal the CMake-built recpack's byte for byte. A second output base then gets
# every record action from the remote cache, the same bytes. The worker is stopped
# by its PID and every Bazel server is shut down at the end, whatever happens.
#   bazel_remote_test.sh RECPACK SOURCE_DIR     (RECPACK: the recpack that CMake built)
# Exits 77 (skipped) where bazel, java, javac, python3 or the worker's sources are missing.
set -euo pipefail
recpack=$(realpath "$1")
source=$(realpath "$2")
workspace=$source/tests/bazel/workspace
for program in bazel python3; do
  command -v "$program" >/dev/null || { echo "$program missing: skipped"; exit 77; }
done
# shellcheck source=tests/bazel/remote_worker.sh
source "$source/tests/bazel/remote_worker.sh"
remote_worker_found || { echo "java, javac or bazel-bootstrap-source missing: skipped"; exit 77; }

# shellcheck source=tests/bazel/records.sh
source "$source/tests/bazel/records.sh"
# shellcheck source=tests/bazel/offline.sh
source "$source/tests/bazel/offline.sh"
work=$(mktemp -d)
remote_worker_pid=
trap 'bazel_test_end $? "$remote_worker_pid"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
offline_bazelrc "$source" "$work/offline.bazelrc"

echo "== Bazel's test remote worker, from $remote_worker_sources, on 127.0.0.1"
remote_worker_start "$work/worker" || fail "the remote worker did not start"
echo "listening on port $remote_worker_port, PID $remote_worker_pid"

records=11  # the record actions of //:records

remote=("--remote_executor=grpc://127.0.0.1:$remote_worker_port" --strategy=CppCompile=sandboxed --strategy=CppArchive=sandboxed
  --strategy=CppLink=sandboxed --jobs=2)

echo "== //:records on the remote worker, recpack built locally"
bazel_in one build "${remote[@]}" --execution_log_json_file="$work/one.json" //:records >"$work/log" 2>&1 ||
  { cat "$work/log" "$work/worker/log"; fail "bazel build with --remote_executor"; }
grep -o 'INFO: [0-9]* process[a-z]*: .*' "$work/log" | tail -1
runners=$(record_runners "$work/one.json")
echo "$runners"
[ "$(xargs <<<"$runners")" = "$records remote false" ] || fail "not every record action ran remotely: $runners"
direct=$work/direct
direct_records "$recpack" "$workspace" "$direct"
same_records "$(bazel_in one info bazel-bin 2>/dev/null)" "$direct"

echo "== a second output base: every record action from the remote cache"
bazel_in two build "${remote[@]}" --execution_log_json_file="$work/two.json" //:records >"$work/log" 2>&1 ||
  { cat "$work/log"; fail "bazel build in a second output base"; }
grep -o 'INFO: [0-9]* process[a-z]*: .*' "$work/log" | tail -1
runners=$(record_runners "$work/two.json")
echo "$runners"
[ "$(xargs <<<"$runners")" = "$records remote_cache_hit true" ] || fail "not every record action was a remote cache hit: $runners"
same_records "$(bazel_in two info bazel-bin 2>/dev/null)" "$direct"
echo "bazel remote execution: all checks passed"
