#!/usr/bin/env bash
# A recpack packs a record alone in an empty root, a folder holding nothing but the program and
# its input (chroot, in a user namespace of its own where not run as root), with no libraries to
# load: the record equals the one it packs outside, and nothing else is left in the folder. With
# RECPACK_WORKER, recpack-worker packs one there too, from its flag file, as a farm runs it.
#   empty_root_test.sh RECPACK [RECPACK_WORKER]
set -euo pipefail
recpack=$(realpath "$1")
worker=${2:+$(realpath "$2")}
work=$(mktemp -d "${TEST_TMPDIR:-/tmp}/empty-root-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

root=$work/root
mkdir "$root"
cp "$recpack" "$root/recpack"
printf 'MThd\0\0\0\6\0\0\0\1\0\140MTrk\0\0\0\4\0\377\57\0' > "$root/song.mid"
if [ "$(id -u)" = 0 ]; then enter=(chroot "$root"); else enter=(unshare --map-root-user chroot "$root"); fi
status=0
"${enter[@]}" /recpack -type midi -name "Song One" -midFile song.mid -o song.rec >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 0 ] || { cat "$work/err"; fail "recpack in an empty root exited $status"; }
[ ! -s "$work/out" ] && [ ! -s "$work/err" ] || { cat "$work/out" "$work/err"; fail "recpack in an empty root wrote messages"; }
(cd "$root" && "$recpack" -type midi -name "Song One" -midFile song.mid -o "$work/outside.rec")
cmp "$root/song.rec" "$work/outside.rec" || fail "the record packed in an empty root differs"
[ "$(cd "$root" && echo *)" = "recpack song.mid song.rec" ] || fail "the empty root holds $(cd "$root" && echo *)"
echo "recpack runs in an empty root"

[ -n "$worker" ] || exit 0
cp "$worker" "$root/recpack-worker"
printf '%s\n' --output worker.rec -- -type midi -name "Song One" -midFile song.mid > "$root/request"
status=0
"${enter[@]}" /recpack-worker --recpack /recpack @request >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 0 ] || { cat "$work/out" "$work/err"; fail "recpack-worker in an empty root exited $status"; }
cmp "$root/worker.rec" "$work/outside.rec" || fail "the record recpack-worker packed in an empty root differs"
echo "recpack-worker runs in an empty root"
