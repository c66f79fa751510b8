# shellcheck shell=bash
# Bazel offline, for the Bazel tests and bench/bazel: the repositories that Bazel 4 would
# download are given as the local stubs in tests/bazel/stubs, and every output base is one of
# the caller's scratch folder, shut down at the end. Sourced.

# offline_bazelrc SOURCE_DIR FILE [LINE...]: writes FILE, a bazelrc that points Bazel at the
# stubs of the checkout SOURCE_DIR, then the further lines.
offline_bazelrc() {
  local source=$1 file=$2 repository line
  shift 2
  for repository in rules_cc rules_java rules_shell remote_coverage_tools; do
    echo "build --override_repository=$repository=$source/tests/bazel/stubs/$repository"
  done > "$file"
  for line in "$@"; do echo "$line"; done >> "$file"
}

# bazel_shutdown FOLDER BAZELRC BASE...: shuts down the Bazel server of each output base that
# exists, as started in FOLDER with BAZELRC.
bazel_shutdown() {
  local folder=$1 bazelrc=$2 base
  shift 2
  for base in "$@"; do
    [ -d "$base" ] && (cd "$folder" && bazel --output_base="$base" --bazelrc="$bazelrc" shutdown)
  done
  return 0
}

# bazel_in NAME ARGS...: Bazel in the caller's test workspace ($workspace), offline, with an
# output base of its own, $work/base-NAME.
# shellcheck disable=SC2154  # work and workspace are the caller's
bazel_in() {
  local base=$work/base-$1
  shift
  (cd "$workspace" && bazel --output_base="$base" --bazelrc="$work/offline.bazelrc" "$@")
}

# bazel_test_end STATUS [PID]: ends a Bazel test, whatever happened before: shuts down the
# server of every output base under $work (base-* in $workspace, checkout-base in $source),
# stops the server with process ID PID if one is given, removes $work and exits with STATUS.
# shellcheck disable=SC2154  # work, workspace and source are the caller's
bazel_test_end() {
  local status=$1 pid=${2:-}
  set +e  # every step runs, whatever the one before it returns (wait gives 143 for a killed server)
  bazel_shutdown "$workspace" "$work/offline.bazelrc" "$work"/base-*
  bazel_shutdown "$source" "$work/offline.bazelrc" "$work/checkout-base"
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  chmod -R u+w "$work" 2>/dev/null
  rm -rf "$work"
  exit "$status"
}
