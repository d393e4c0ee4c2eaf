#!/usr/bin/env bash
# Run by ctest (see CMakeLists.txt beside this file, which sets the QOB_* variables):
# builds client.go on Go's gRPC from Debian's packages, with messages generated from
# protocol/odbc.proto, and runs it against qob-server.
set -euo pipefail
source "$(dirname "$0")/../support/script_test.sh" "interop test"

# Debian ships Go's libraries as sources in a GOPATH, without modules.
gopath=$work/gopath
mkdir -p "$gopath/src/qobinterop/odbc" "$gopath/src/qobinterop/client"
"$QOB_PROTOC" -I "$QOB_PROTO_DIR" --plugin=protoc-gen-go="$QOB_PROTOC_GEN_GO" \
  --go_out="$gopath/src/qobinterop/odbc" --go_opt=paths=source_relative \
  --go_opt=Modbc.proto=qobinterop/odbc odbc.proto
cp "$(dirname "$0")/client.go" "$gopath/src/qobinterop/client/"
GO111MODULE=off GOFLAGS= GOPATH="$gopath:/usr/share/gocode" GOCACHE="$QOB_GO_CACHE" \
  "$QOB_GO" build -o "$work/client" qobinterop/client >"$work/build.log" 2>&1 ||
  { cat "$work/build.log" >&2; fail "the Go client did not build"; }

head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n' >"$work/pw"
start_qob_server "$QOB_SERVER" "$work" tester "$work/pw"

expected='login: uuid of 16 bytes, token present: true
exec: affected_rows=3 insert_id=3
batch: 2 rows, done=false, columns [id name] [INT64 STRING]
row: 1 one
row: 2 two
batch: 1 rows, done=true, columns [id name] [INT64 STRING]
row: 3 NULL
close: session duration given: true'
status=0
"$work/client" "127.0.0.1:$port" tester <"$work/pw" >"$work/out" 2>"$work/err" || status=$?
if [[ $status != 0 || $(cat "$work/out") != "$expected" ]]; then
  echo "--- client exited $status; stdout:" >&2; cat "$work/out" >&2
  echo "--- stderr:" >&2; cat "$work/err" >&2
  fail "the Go client did not see what was expected"
fi
stop_qob_server || { cat "$work/server.err" >&2; fail "qob-server did not stop cleanly"; }
echo "interop test: a Go gRPC client logged in, executed, streamed a query and closed"
