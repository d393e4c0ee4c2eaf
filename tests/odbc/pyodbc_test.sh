#!/usr/bin/env bash
# Run by ctest: pyodbc_test.py against qob-server through the driver manager, the driver
# named by its path in a DSN-less connection string and registered for a data source.
set -euo pipefail
source "$(dirname "$0")/../support/script_test.sh" "pyodbc test"
source "$(dirname "$0")/odbc_env.sh"

cat >"$ODBCINI" <<INI
[qob-test]
Driver = $QOB_ODBC_LIBRARY
Server = 127.0.0.1
Port = $port
Database = master
UID = tester
INI

# Timestamps are read in the client's zone; one with summer time shows that they come back
# as they were written.
export TZ=Europe/Berlin
export QOB_ODBC_PASSWORD=$password QOB_ODBC_DSN=qob-test
export QOB_ODBC_CONNECTION="Driver=$QOB_ODBC_LIBRARY;Server=127.0.0.1;Port=$port;UID=tester;PWD=$password"
/usr/bin/python3 "$(dirname "$0")/pyodbc_test.py" -v || fail "pyodbc test failed"
stop_qob_server || { cat "$work/server.err" >&2; fail "qob-server did not stop cleanly"; }
