#!/usr/bin/env bash
# CMake (cmake/Layers.cmake, cmake/Programs.cmake) and Bazel (BUILD.bazel) each list the
# sources they build: on each system (Linux; another POSIX system; Windows) each layer builds
# the same files, compared by path, on both sides; every source file under src/ is built by
# both; and neither names a file that is not there. A file added, moved or removed on one side
# breaks no build unnoticed.
#   source_lists_test.sh SOURCE_DIR
# Exits 77 (skipped) without python3, which reads BUILD.bazel.
set -euo pipefail
cd "$1"
command -v python3 >/dev/null || { echo "python3 is not installed"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# "SYSTEM LAYER PATH" for each side: a program's own file under the layer "program".
for system in linux posix windows; do
  cmake -DSOURCE_DIR="$PWD" -DSYSTEM="$system" -P "$here/source_lists.cmake" 2>&1 | sed "s/^/$system /"
  if [ "$system" = windows ]; then programs=recpack\|recpack-inspect; else programs=recpack\|recpack-inspect\|recpack-worker; fi
  grep -o -E "add_executable\(($programs) src/[^ )]*\.cpp" cmake/Programs.cmake | sed "s/^add_executable([^ ]* /$system program /"
done | sort >"$work/cmake"
# BUILD.bazel run as Python, with Bazel's functions made to record what they are given.
python3 - >"$work/bazel" <<'PYTHON'
import glob as files
entries = set()
systems = ("linux", "posix", "windows")
# recpack-worker and its layer are POSIX only: CMake leaves them out on Windows, and Bazel
# builds them only where asked.
def builds(system, name):
    return system != "windows" or name not in ("worker", "recpack-worker")
def layer(name, srcs, deps=[], system_srcs={}, **rest):
    for system in filter(lambda system: builds(system, name), systems):
        for source in list(srcs) + list(system_srcs.get(system, [])):
            entries.add((system, name, "src/%s/%s" % (name, source)))
def cc_binary(name, srcs=[], **rest):
    for system in filter(lambda system: builds(system, name), systems):
        for source in srcs:
            if source.endswith(".cpp"):
                entries.add((system, "program", source))
def glob(patterns, **rest):
    return sorted(path for pattern in patterns for path in files.glob(pattern))
def select(choices):
    return []
names = {"layer": layer, "cc_binary": cc_binary, "glob": glob, "select": select, "package": lambda **k: None}
def load(label, *symbols):
    # What else a .bzl file gives (options and the like) plays no part here.
    for symbol in symbols:
        names.setdefault(symbol, lambda *a, **k: [])
names["load"] = load
exec(compile(open("BUILD.bazel").read(), "BUILD.bazel", "exec"), names)
for entry in sorted(entries):
    print(" ".join(entry))
PYTHON
sort -o "$work/bazel" "$work/bazel"

status=0
while read -r system layer path; do
  echo "on $system, CMake's $layer builds $path; Bazel's does not"; status=1
done < <(comm -23 "$work/cmake" "$work/bazel")
while read -r system layer path; do
  echo "on $system, Bazel's $layer builds $path; CMake's does not"; status=1
done < <(comm -13 "$work/cmake" "$work/bazel")
# Every source is built somewhere, and every file named is there.
find src -name '*.cpp' | sort >"$work/sources"
while IFS= read -r path; do
  echo "CMake builds no $path"; status=1
done < <(cut -d ' ' -f 3- "$work/cmake" | sort -u | comm -23 "$work/sources" -)
while IFS= read -r path; do
  echo "BUILD.bazel builds no $path"; status=1
done < <(cut -d ' ' -f 3- "$work/bazel" | sort -u | comm -23 "$work/sources" -)
while read -r _ _ path; do
  [ -f "$path" ] || { echo "the build names $path, which is not there"; status=1; }
done < <(sort -u "$work/cmake" "$work/bazel")
exit "$status"
