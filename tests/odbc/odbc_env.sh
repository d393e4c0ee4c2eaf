# Sourced by the ODBC script tests after script_test.sh: skips the test in sanitizer
# builds, whose instrumented driver a foreign program cannot load (the in-process
# odbc_driver_test covers the driver there); otherwise starts qob-server with a fresh
# password and points unixODBC at a scratch configuration. Gives `password`, `port` and
# `odbc_etc`, the directory of odbcinst.ini and odbc.ini.

if [[ -n ${QOB_SANITIZE:-} ]]; then
  echo "$test_name: skipped: python3, php, perl and isql are not instrumented and cannot load a driver built with -fsanitize=$QOB_SANITIZE"
  exit 77
fi

# The server reads its password from a file only its owner may read.
umask 077
password=$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')
printf '%s\n' "$password" >"$work/pw"
start_qob_server "$QOB_SERVER" "$work" tester "$work/pw"

# unixODBC reads odbcinst.ini from $ODBCSYSINI and the data sources from $ODBCINI: no
# file outside the scratch directory is read or written.
odbc_etc=$work/etc
mkdir -p "$odbc_etc"
export ODBCSYSINI=$odbc_etc ODBCINI=$odbc_etc/odbc.ini
: >"$ODBCINI"
