#!/usr/bin/env bash
# recpack's Bazel rule as a user's workspace of its own meets it (tests/bazel/workspace, which
# loads the rule from a local_repository), offline with Debian's Bazel: the records of every
# type (song names and tips strings that are not ASCII among them) equal the CMake-built
# recpack's byte for byte; the recpack that packed them runs in an empty root; a test that
# depends on records finds them in its runfiles (a source's space made "_"); after `bazel clean`
# every action comes from a disk cache; a second output base gets every action from an HTTP
# cache (nginx with WebDAV on 127.0.0.1); what recpack would refuse fails at analysis, and a
# source given twice to recpack_records, two that give one record name, or a record file name
# that a runfiles tree cannot hold, while loading. Then
# `bazel build //...` and `bazel test //...` in recpack's own checkout. Every Bazel server and nginx are stopped at the end, whatever happens.
#   bazel_test.sh RECPACK SOURCE_DIR     (RECPACK: the recpack that CMake built)
# Exits 77 (skipped) where bazel or nginx is missing.
set -euo pipefail
recpack=$(realpath "$1")
source=$(realpath "$2")
workspace=$source/tests/bazel/workspace
command -v bazel >/dev/null && command -v nginx >/dev/null || { echo "bazel or nginx missing: skipped"; exit 77; }

# shellcheck source=tests/bazel/records.sh
source "$source/tests/bazel/records.sh"
# shellcheck source=tests/bazel/offline.sh
source "$source/tests/bazel/offline.sh"
work=$(mktemp -d)
nginx_pid=
trap 'bazel_test_end $? "$nginx_pid"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
offline_bazelrc "$source" "$work/offline.bazelrc"
# The summary line of the processes a build ran, as "INFO: 7 processes: 7 disk cache hit."
processes() { grep -o 'INFO: [0-9]* process[a-z]*: .*' | tail -1; }
# Whether every action that made a file was a cache hit: only hits and Bazel's internal steps.
# (Bazel 4 counts a disk cache's hits as remote cache hits.)
all_hits() {  # all_hits SUMMARY
  local rest
  rest=$(sed -e 's/^INFO: [0-9]* process[a-z]*: //' -e 's/\.$//' <<<"$1" | tr ',' '\n' |
    grep -v -E "^ *[0-9]+ ((disk|remote) cache hit|internal)$" || true)
  [ -z "$rest" ] && [[ $1 == *" cache hit"* ]]
}

echo "== the records of every type, against the CMake-built recpack"
bazel_in one build --disk_cache="$work/disk" //:records >"$work/log" 2>&1 || { cat "$work/log"; fail "bazel build"; }
bin=$(bazel_in one info bazel-bin 2>/dev/null)
direct=$work/direct
direct_records "$recpack" "$workspace" "$direct"
same_records "$bin" "$direct"

echo "== the recpack that packed them, alone in an empty root"
# aquery shows the command line one argument a line: recpack-worker, --recpack, recpack, ...
command_line=$(bazel_in one aquery 'mnemonic("RecpackRecord", //:song)' 2>/dev/null | grep -A2 'Command Line: (exec ' |
  sed -e 's/^ *Command Line: (exec //' -e 's/^ *//' -e 's/ *\\$//' | xargs)
read -r worker_path _ recpack_path <<<"$command_line"
[[ $worker_path == */recpack-worker && $recpack_path == */recpack ]] ||
  fail "aquery did not show the record action's recpack-worker and recpack: $command_line"
execution_root=$(bazel_in one info execution_root 2>/dev/null)
bash "$source/bazel/tests/empty_root_test.sh" "$execution_root/$recpack_path" "$execution_root/$worker_path" ||
  fail "the Bazel-built recpack or recpack-worker does not run in an empty root"

echo "== a test that depends on records finds them in its runfiles"
bazel_in one test //runfiles:records_test >"$work/log" 2>&1 || { cat "$work/log"; fail "//runfiles:records_test"; }
(cd "$workspace/runfiles" && "$recpack" -type midi -name "my song" -midFile "my song.mid" -o "$work/my_song.rec")
cmp "$bin/runfiles/songs/my_song.rec" "$work/my_song.rec" || fail "runfiles/songs/my_song.rec differs from the CMake-built recpack's"

echo "== the build-wide date: --@recpack//bazel:source_date_epoch"
dated=--@recpack//bazel:source_date_epoch=1000000000
bazel_in one build "$dated" //:bell >"$work/log" 2>&1 || { cat "$work/log"; fail "bazel build $dated"; }
cmp "$(bazel_in one info "$dated" bazel-bin 2>/dev/null)/bell.sdb" "$direct/dated.sdb" || fail "$dated did not date the database"

echo "== after bazel clean, every action from the disk cache"
bazel_in one clean >/dev/null 2>&1
summary=$(bazel_in one build --disk_cache="$work/disk" //:records 2>&1 | processes)
echo "$summary"
all_hits "$summary" || fail "not every action was a disk cache hit: $summary"

echo "== an HTTP cache (nginx, WebDAV, 127.0.0.1) and a second output base"
mkdir -p "$work/http-cache" "$work/nginx"
port=
for candidate in $(shuf -i 20000-60000 -n 20); do
  cat > "$work/nginx/nginx.conf" <<EOF
daemon off;
master_process off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events {}
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  server {
    listen 127.0.0.1:$candidate;
    root $work/http-cache;
    client_max_body_size 0;
    location / {
      dav_methods PUT;
      create_full_put_path on;
    }
  }
}
EOF
  rm -f "$work/nginx/nginx.pid"
  nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
  nginx_pid=$!
  # It writes its PID file once it listens; a port taken ends it.
  while [ ! -s "$work/nginx/nginx.pid" ] && kill -0 "$nginx_pid" 2>/dev/null; do sleep 0.05; done
  if [ -s "$work/nginx/nginx.pid" ] && kill -0 "$nginx_pid" 2>/dev/null; then port=$candidate; break; fi
  wait "$nginx_pid" 2>/dev/null || true
  nginx_pid=
done
[ -n "$port" ] || fail "nginx found no free port"
remote=--remote_cache=http://127.0.0.1:$port
bazel_in one clean >/dev/null 2>&1
bazel_in one build "$remote" //:records >"$work/log" 2>&1 || { cat "$work/log"; fail "bazel build with the HTTP cache"; }
summary=$(bazel_in two build "$remote" //:records 2>&1 | processes)
echo "$summary"
all_hits "$summary" || fail "not every action was a remote cache hit: $summary"
cmp "$(bazel_in two info bazel-bin 2>/dev/null)/song.rec" "$direct/song.rec" || fail "the cached song.rec differs"

echo "== what recpack would refuse fails at analysis"
refused() {  # refused TARGET MESSAGE-PART
  local output
  if output=$(bazel_in one build --nobuild "//refused:$1" 2>&1); then fail "//refused:$1 was accepted"; fi
  [[ $output == *"$2"* ]] || { echo "$output"; fail "//refused:$1 did not say: $2"; }
}
refused long_song_name "song_name is 249 bytes; a song name holds at most 248"
refused long_wave_name "is 32 bytes; it names the database, which holds at most 31"
refused long_tips_strings "need 65536 bytes; a tips page holds at most 65535"
refused option_of_another_type "is for tips records only"
refused late_database 'SOURCE_DATE_EPOCH is "2212122410", later than 2212122409 (2040-02-06 06:26:49 UTC), the last second a sound database can hold'
if output=$(bazel_in one build --nobuild --define=RECPACK_SOURCE_DATE_EPOCH=5 //:bell 2>&1); then
  fail "--define=RECPACK_SOURCE_DATE_EPOCH was taken"
fi
[[ $output == *"--define=RECPACK_SOURCE_DATE_EPOCH is not read any more: give --@recpack//bazel:source_date_epoch=5"* ]] ||
  { echo "$output"; fail "--define=RECPACK_SOURCE_DATE_EPOCH did not name the setting"; }
if output=$(bazel_in one build --nobuild //refused_space:all 2>&1); then fail "a record file name with a space was taken"; fi
[[ $output == *'//refused_space:spaced: out = "my song.rec" holds a space, which a runfiles tree cannot hold on Bazel 4'* ]] ||
  { echo "$output"; fail "//refused_space did not name the record"; }
if output=$(bazel_in one build --nobuild //twice:all 2>&1); then fail "recpack_records took a source twice"; fi
[[ $output == *"two sources give the record songs_x_a"* ]] || { echo "$output"; fail "//twice did not name the record"; }
if output=$(bazel_in one build --nobuild //clash:all 2>&1); then fail "recpack_records gave two sources one record"; fi
[[ $output == *"two sources give the record songs_x_a: //x:a.mid and x_a.mid; pack them with two"* ]] ||
  { echo "$output"; fail "//clash did not name both sources"; }
echo "== bazel build //... and bazel test //... in recpack's checkout"
# With an output base of its own, and no convenience links in the checkout.
checkout() { (cd "$source" && bazel --output_base="$work/checkout-base" --bazelrc="$work/offline.bazelrc" "$@" \
  --nosandbox_debug --symlink_prefix=/); }
checkout build //... >"$work/log" 2>&1 || { cat "$work/log"; fail "bazel build //... in the checkout"; }
checkout test //... >"$work/log" 2>&1 || { cat "$work/log"; fail "bazel test //... in the checkout"; }
grep -q '//bazel/tests:empty_root_test  *PASSED' "$work/log" ||
  { cat "$work/log"; fail "//bazel/tests:empty_root_test did not pass"; }
echo "bazel: all checks passed"
