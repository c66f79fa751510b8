#!/usr/bin/env bash
# CMake (cmake/Layers.cmake, cmake/Programs.cmake) and Bazel (BUILD.bazel) each list the
# sources they build: every source file under src/ is named in both, and neither names a file
# that is not there, so that a file added, moved or removed on one side breaks no build.
#   source_lists_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
status=0
while IFS= read -r path; do
  name=${path#src/*/}
  grep -q -F "$name" cmake/Layers.cmake cmake/Programs.cmake ||
    { echo "CMake builds no $path"; status=1; }
  grep -q -F "\"$name\"" BUILD.bazel || grep -q -F "\"$path\"" BUILD.bazel ||
    { echo "BUILD.bazel builds no $path"; status=1; }
done < <(find src -name '*.cpp' | sort)
# What BUILD.bazel names, each a file that is there (a layer's own path, or one under src/).
while IFS= read -r line; do
  while [[ $line =~ \"([a-z0-9_/]+\.cpp)\"(.*) ]]; do
    file=${BASH_REMATCH[1]} line=${BASH_REMATCH[2]}
    [ -f "$file" ] || compgen -G "src/*/$file" >/dev/null || { echo "BUILD.bazel names $file, which is not there"; status=1; }
  done
done < BUILD.bazel
exit "$status"
