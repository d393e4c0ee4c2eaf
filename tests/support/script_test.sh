# Sourced by the shell-script tests as `source script_test.sh NAME`: gives `work`, a
# scratch directory removed on exit, `fail MESSAGE`, which ends the test with
# "NAME: MESSAGE", and qob-server on a port it picks, stopped on exit.

test_name=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/qob-${test_name// /-}.XXXXXX")
server_pid=
port=

fail() {
  echo "$test_name: $*" >&2
  exit 1
}

cleanup() {
  stop_qob_server || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' TERM INT HUP

# start_qob_server PROGRAM WORKDIR USER PASSWORD_FILE [FLAG...]: starts it with its data,
# output and logs under WORKDIR and the FLAGs, and sets `port` once it listens.
start_qob_server() {
  local program=$1 work=$2 user=$3 password_file=$4 line
  shift 4
  chmod 600 "$password_file"  # the server refuses a password file others can read
  "$program" --listen 127.0.0.1:0 --data "$work/data" --user "$user" \
    --password-file "$password_file" "$@" </dev/null >"$work/server.out" 2>"$work/server.err" &
  server_pid=$!
  port=
  for _ in $(seq 100); do
    if read -r line <"$work/server.out" &&
      [[ $line =~ ^qob-server\ listening\ on\ 127\.0\.0\.1:([0-9]+)$ ]]; then
      port=${BASH_REMATCH[1]}
      return
    fi
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.err" >&2; fail "qob-server did not start"; }
    sleep 0.1
  done
  fail "qob-server did not report its port"
}

# stop_qob_server: SIGTERM, and gives its exit status; nothing when none runs.
stop_qob_server() {
  local status=0
  if [[ -n $server_pid ]] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid"
    wait "$server_pid" || status=$?
  fi
  server_pid=
  return "$status"
}
