#!/usr/bin/env bash
# The POSIX output code makes every call whose failure can change what stays at the output's
# path through its table (src/system/internal/system/output_calls.h), so that the seam tests,
# which fail each call in turn, meet them all: a direct call of one of them in the output's
# sources fails this test. The table's own file, which fills it, is the one place they stand.
#   output_calls_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
calls='open|write|writeAll|openat|close|fstat|fstatat|stat|lstat|fchown|fchmod|fcntl|flock|ftruncate|futimens|lseek|rename|renameat|renameat2|link|linkat|unlink|unlinkat|readlink|realpath|statusOf|renameWithoutReplacing|exchangeNames'
status=0
for source in src/system/posix/output_file.cpp src/system/posix/output_guard.cpp; do
  # A call is the name after "::" or at the start of an expression, then "(": not a member
  # (outputCalls.open) and not a declaration's own name.
  # What is said on standard error changes nothing at the path.
  if grep -n -E "(^|[^.A-Za-z0-9_>:])(::)?($calls)\(" "$source" | grep -v -E '^\s*[0-9]+:\s*//' |
       grep -v -F 'write(STDERR_FILENO' |
       grep -v -E "(int|bool|void|Emptied|FileStatus|Opened|Taking)\s+[A-Za-z]*\(" ; then
    echo "$source calls the system directly above: use outputCalls"
    status=1
  fi
done
exit "$status"
