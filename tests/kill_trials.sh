#!/usr/bin/env bash
# Gated random kill trials of recpack's output, on the file system of FOLDER, with counts of
# what each trial left at the output's path. Not run by ctest: a developer runs it by hand on
# the file systems to check (a loop-mounted ext4, one made with `mkfs.ext4 -I 128`, whose
# times have whole seconds, a tmpfs...), as root or not.
#   tests/kill_trials.sh RECPACK FOLDER [TRIALS] [SEED]
#
# Each trial, in a folder of its own: an old output or none (sometimes with a second name made
# by `ln`), a random input fed to the run through a named pipe, so that the run is held at a
# known point: its output open and its input opened, then after N blocks of 64 KiB of its input
# (the pipe holds one, so the run has read all but one), or after the whole input with the pipe
# closed (the signal then meets the run anywhere in its end). There it is sent SIGKILL, SIGTERM
# or SIGINT. In a quarter of the trials another run writes its whole record to the same output
# while the first is held before its input's first byte.
#
# Outcomes at the path: previous (the old file, bytes and date), nothing, whole (this run's
# record, byte for byte), empty1970 (empty, both times 0), theirs (the other run's record),
# other (anything else). A trial fails where the outcome is not one that its signal allows, a
# second name lost the old bytes, a caught signal did not end the run by that signal, the mode
# is the temporary's 0600 where neither the old file nor a new output has it, or a hidden name
# of the run's own stays after a caught signal. Exits 1 if any trial failed.
set -euo pipefail
recpack=$(realpath "$1")
base=$(realpath "$2")
trials=${3:-300}
RANDOM=${4:-1}
umask 022
work=$(mktemp -d "$base/kill-trials.XXXXXX")
trap 'rm -rf "$work"' EXIT

declare -A counts=()
failures=0
fail() {
  failures=$((failures + 1))
  [ "$failures" -le 10 ] && echo "trial $trial ($plan): $*" >&2
  return 0
}

for ((trial = 1; trial <= trials; trial++)); do
  dir=$work/$trial
  mkdir "$dir"
  cd "$dir"
  signals=(KILL TERM INT)
  signal=${signals[RANDOM % 3]}
  old=$((RANDOM % 3))             # 0: none, 1: old output, 2: old output with a second name
  other=$((RANDOM % 4 == 0))      # another run writes the output meanwhile
  blocks=$((RANDOM % 6))          # blocks of 64 KiB of input the run is given; 5: all, pipe closed
  [ "$other" -eq 1 ] && blocks=0
  size=$(((RANDOM % 8) * 65536 + RANDOM % 65536))
  plan="$signal old=$old other=$other blocks=$blocks size=$size"
  head -c "$size" /dev/urandom >in.bin
  "$recpack" -type midi -name Mine -midFile in.bin -o mine.rec
  if [ "$old" -ge 1 ] && [ "$other" -eq 1 ]; then
    # A record of the size the other run writes, dated now: on a file system whose times have
    # whole seconds, the file the held run found and the other run's record look alike.
    "$recpack" -type midi -name Before -midFile in.bin -o out.rec
    cp -p out.rec old.copy
    [ "$old" -eq 2 ] && ln out.rec second.rec
  elif [ "$old" -ge 1 ]; then
    head -c $((RANDOM % 200000)) /dev/urandom >out.rec
    touch -d @1000000000 out.rec
    cp -p out.rec old.copy
    [ "$old" -eq 2 ] && ln out.rec second.rec
  fi
  old_mode=$( [ "$old" -ge 1 ] && stat -c %a out.rec || echo none)
  mkfifo in.pipe
  # A shell ignores SIGINT in the commands it starts in the background: the run is given it as
  # a shell's foreground command has it.
  env --default-signal=INT "$recpack" -type midi -name Mine -midFile in.pipe -o out.rec 2>err.txt &
  pid=$!
  # Opens once the run has opened its input, after its output.
  exec 3>in.pipe
  if [ "$other" -eq 1 ]; then
    "$recpack" -type midi -name Theirs -midFile in.bin -o out.rec
    cp -p out.rec theirs.copy
  fi
  if [ "$blocks" -eq 5 ]; then
    cat in.bin >&3
    exec 3>&-
  elif [ "$blocks" -gt 0 ]; then
    # A write to a full pipe waits for the reader: when it returns, the run has read all but
    # the last block written.
    head -c $((blocks * 65536)) in.bin >&3 || true
  fi
  kill -s "$signal" "$pid" 2>/dev/null || true
  exec 3>&- || true
  status=0
  { wait "$pid"; } 2>/dev/null || status=$?

  if [ ! -e out.rec ]; then
    outcome=nothing
  elif [ "$old" -ge 1 ] && cmp -s out.rec old.copy && [ "$(stat -c %Y out.rec)" = 1000000000 ]; then
    outcome=previous
  elif cmp -s out.rec mine.rec; then
    outcome=whole
  elif [ "$other" -eq 1 ] && cmp -s out.rec theirs.copy; then
    outcome=theirs
  elif [ ! -s out.rec ] && [ "$(stat -c %X.%Y out.rec)" = 0.0 ]; then
    outcome=empty1970
  else
    outcome=other
  fi
  key="$signal $outcome"
  [ "$other" -eq 0 ] || key+=" (another run meanwhile)"
  counts[$key]=$((${counts[$key]:-0} + 1))

  if [ "$other" -eq 1 ]; then
    allowed="theirs"
    # The held run may still finish after the other when it was given its whole input.
  elif [ "$signal" = KILL ]; then
    allowed="previous nothing whole"
  else
    allowed="empty1970 whole"
  fi
  [[ " $allowed " == *" $outcome "* ]] || fail "left $outcome ($(stat -c '%s bytes, %Y' out.rec 2>/dev/null))"
  if [ "$old" -eq 2 ] && ! cmp -s second.rec old.copy; then fail "the second name lost the old record"; fi
  if [ -e out.rec ] && [ "$outcome" != theirs ]; then
    mode=$(stat -c %a out.rec)
    [ "$mode" = 600 ] && [ "$old_mode" != 600 ] && fail "mode 0600 at the path"
  fi
  if [ "$signal" != KILL ]; then
    if [ "$status" -ne 0 ] && [ "$status" -ne $((128 + $(kill -l "$signal"))) ]; then
      fail "exit status $status after SIG$signal"
    fi
    if compgen -G '.*.recpack-*' >/dev/null; then fail "a hidden name stays: $(echo .*.recpack-*)"; fi
  fi
  cd "$work"
  rm -rf "$dir"
done

fs=$(findmnt -n -o FSTYPE,SOURCE --target "$base" 2>/dev/null || stat -f -c %T "$base")
echo "$trials trials on $base ($fs), $failures failed"
for key in "${!counts[@]}"; do echo "  $key: ${counts[$key]}"; done | sort
[ "$failures" -eq 0 ]
