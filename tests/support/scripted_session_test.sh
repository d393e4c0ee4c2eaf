#!/usr/bin/env bash
# The whole shell against scripted answers (qob_scripted): what it prints for the session
# in scripted_session/ must be what the files there expect, byte for byte once the time
# stamps are masked. scripts/test-windows runs the same with the Windows build under Wine.
# Usage: scripted_session_test.sh OUTPUT_DIR PROGRAM [ARGUMENT...]
# Leaves OUTPUT_DIR/stdout and OUTPUT_DIR/stderr, masked. With QOB_SCRIPTED_REFERENCE
# naming the qob_scripted of another build (the Windows build names the Linux one), that
# program runs the same session too, and the two must print the same bytes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
shift
mkdir -p "$out"

# The times of the moment: the error lines' and the log's. Times in the rows are data.
mask() {
  sed -E -e 's/\[[0-9]{4}-[0-9]{2}-[0-9]{2} [^]]*\] \[ERROR\]/[<time>] [ERROR]/g' \
    -e 's#^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} #<date> <time> #'
}

failed=0
# Runs the session with the program and arguments given into directory $1.
run() {
  local dir=$1 status=0
  shift
  mkdir -p "$dir"
  QOB_PASSWORD=secret QOB_ANSWERS="$here/scripted_session/answers.txt" \
    "$@" -u system -n master <"$here/scripted_session/input.sql" \
    >"$dir/stdout.raw" 2>"$dir/stderr.raw" || status=$?
  mask <"$dir/stdout.raw" >"$dir/stdout"
  mask <"$dir/stderr.raw" >"$dir/stderr"
  if [ "$status" -ne 0 ]; then
    echo "$*: exit status $status, expected 0" >&2
    failed=1
  fi
}

# Exact bytes, or the differences and a failure.
same() {
  if ! cmp -s "$1" "$2"; then
    echo "$2 differs from $1:" >&2
    diff -a "$1" "$2" >&2 || true
    failed=1
  fi
}

run "$out" "$@"
for stream in stdout stderr; do
  same "$here/scripted_session/expected_$stream.txt" "$out/$stream"
done
if [ -n "${QOB_SCRIPTED_REFERENCE:-}" ]; then
  run "$out/reference" "$QOB_SCRIPTED_REFERENCE"
  for stream in stdout stderr; do
    same "$out/reference/$stream" "$out/$stream"
  done
fi
exit "$failed"
