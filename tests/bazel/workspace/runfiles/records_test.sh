#!/usr/bin/env bash
# Each record given is in the test's runfiles: a midi record, its song name after the header.
#   records_test.sh RECORD...
set -euo pipefail
[ $# = 2 ] || { echo "FAIL: $# records given, not 2"; exit 1; }
for record in "$@"; do
  [ "$(head -c 4 "$record")" = PMrc ] || { echo "FAIL: $record is not a midi record in the runfiles"; exit 1; }
  echo "found $record"
done
