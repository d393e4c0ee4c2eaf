#!/usr/bin/env bash
# The whole shell against scripted answers (qob_scripted): what it prints for the session
# in scripted_session/ must be what the files there expect, byte for byte once the time
# stamps are masked. scripts/test-windows runs the same with the Windows build under Wine.
# Usage: scripted_session_test.sh OUTPUT_DIR PROGRAM [ARGUMENT...]
# Leaves OUTPUT_DIR/stdout and OUTPUT_DIR/stderr, masked, for comparing builds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
out=$1
shift
mkdir -p "$out"

# Time stamps: the error lines' full times (a monotonic reading on local ones) and the
# log's date and time.
mask() {
  sed -E -e 's/[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}(\.[0-9]+)? [+-][0-9]{4} [^] ]+( m=\+[0-9]+\.[0-9]+)?/<time>/g' \
    -e 's#^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} #<date> <time> #'
}

status=0
QOB_PASSWORD=secret QOB_ANSWERS="$here/scripted_session/answers.txt" \
  "$@" -u system -n master <"$here/scripted_session/input.sql" \
  >"$out/stdout.raw" 2>"$out/stderr.raw" || status=$?
mask <"$out/stdout.raw" >"$out/stdout"
mask <"$out/stderr.raw" >"$out/stderr"

failed=0
if [ "$status" -ne 0 ]; then
  echo "exit status $status, expected 0" >&2
  failed=1
fi
for stream in stdout stderr; do
  if ! cmp -s "$here/scripted_session/expected_$stream.txt" "$out/$stream"; then
    echo "$stream differs from scripted_session/expected_$stream.txt:" >&2
    diff -a "$here/scripted_session/expected_$stream.txt" "$out/$stream" >&2 || true
    failed=1
  fi
done
exit "$failed"
