#!/usr/bin/env bash
# Run by ctest: php_test.php against qob-server through the driver manager.
set -euo pipefail
source "$(dirname "$0")/../support/script_test.sh" "php test"
source "$(dirname "$0")/odbc_env.sh"

export QOB_ODBC_CONNECTION="Driver=$QOB_ODBC_LIBRARY;Server=127.0.0.1;Port=$port;UID=tester;PWD=$password"
php "$(dirname "$0")/php_test.php" || fail "php test failed"
stop_qob_server || { cat "$work/server.err" >&2; fail "qob-server did not stop cleanly"; }
