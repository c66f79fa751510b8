#!/usr/bin/env bash
# Runs a command beside six busy loops, as on a busy machine (on two cores, a load of about 8):
# no test may depend on timing, so the suite must pass so. The loops are stopped by their
# process IDs whatever the command gives, and its exit status is the script's. Should this
# script itself be killed with no chance to stop them (SIGKILL), each loop ends on its own
# once it finds the script gone, so none is left spinning.
#   under_load.sh COMMAND [ARGUMENT...]
set -uo pipefail
[ $# -gt 0 ] || { echo "usage: under_load.sh COMMAND [ARGUMENT...]" >&2; exit 2; }
script=$$
loops=()
stop() {
  kill "${loops[@]}" 2>/dev/null
  wait "${loops[@]}" 2>/dev/null
}
trap stop EXIT
for _ in 1 2 3 4 5 6; do
  # Busy in user space; between two rounds, a look whether the script is still there.
  (while kill -0 "$script" 2>/dev/null; do for ((i = 0; i < 100000; i++)); do :; done; done) &
  loops+=($!)
done
status=0
"$@" || status=$?
exit "$status"
