#!/usr/bin/env bash
# Runs a command beside six busy loops, as on a busy machine (on two cores, a load of about 8):
# no test may depend on timing, so the suite must pass so. The loops are stopped by their
# process IDs whatever the command gives, and its exit status is the script's.
#   under_load.sh COMMAND [ARGUMENT...]
set -uo pipefail
loops=()
stop() {
  kill "${loops[@]}" 2>/dev/null
  wait "${loops[@]}" 2>/dev/null
}
trap stop EXIT
for _ in 1 2 3 4 5 6; do
  (while :; do :; done) &
  loops+=($!)
done
status=0
"$@" || status=$?
exit "$status"
