#!/usr/bin/env bash
# Run by ctest: the driver as the README has users set it up. cmake --install puts it into
# a prefix with its odbcinst.ini entry, odbcinst registers it, and isql runs statements
# over a DSN-less connection string and over a data source in odbc.ini.
set -euo pipefail
source "$(dirname "$0")/../support/script_test.sh" "isql test"
source "$(dirname "$0")/odbc_env.sh"

prefix=$work/prefix
"$QOB_CMAKE" --install "$QOB_BUILD_DIR" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }
fragment=$prefix/share/qob/odbcinst.ini
[[ -f $fragment ]] || fail "no odbcinst.ini entry installed"
library=$(sed -n 's/^Driver *= *//p' "$fragment")
[[ $library == "$prefix"/* && -f $library ]] || fail "the entry names $library, not the installed library"
odbcinst -i -d -f "$fragment" >"$work/odbcinst.log" 2>&1 ||
  { cat "$work/odbcinst.log" >&2; fail "odbcinst could not register the driver"; }
odbcinst -q -d | grep -qx '\[QOB\]' || fail "the driver is not registered"

# isql's batch mode: one statement per line, rows with "|" between columns, errors (with
# -v) as "[SQLSTATE]message".
expected='id|name|price|picked
1|äpple|0.5|2021-12-31
2|pear||'
got=$(isql -b -v -c -d'|' -k "Driver=QOB;Server=127.0.0.1;Port=$port;UID=tester;PWD=$password" <<'SQL'
CREATE TABLE fruit (id INTEGER, name TEXT, price DOUBLE, picked DATE)
INSERT INTO fruit VALUES (1, 'äpple', 0.5, '2021-12-31')
INSERT INTO fruit VALUES (2, 'pear', NULL, NULL)
SELECT id, name, price, picked FROM fruit ORDER BY id
SQL
) || fail "isql with a connection string failed"
[[ $got == "$expected" ]] || fail "isql with a connection string printed:
$got"

cat >"$ODBCINI" <<INI
[qob-test]
Driver = QOB
Server = 127.0.0.1
Port = $port
Database = master
INI
got=$(echo "SELECT count(*) FROM fruit" | isql -b -v -d'|' qob-test tester "$password") ||
  fail "isql with a data source failed"
[[ $got == 2 ]] || fail "isql with a data source printed: $got"

refused=$(echo "SELECT 1" | isql -b -v qob-test tester "not-$password" 2>&1) &&
  fail "isql logged in with a wrong password"
[[ $refused == *"[28000]"* ]] || fail "a wrong password did not give 28000: $refused"
[[ $refused != *"$password"* ]] || fail "the password shows in: $refused"

stop_qob_server || { cat "$work/server.err" >&2; fail "qob-server did not stop cleanly"; }

# The same data served over TLS, with a certificate of the test's own authority for the
# name isql connects to.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=test-ca \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>"$work/openssl.log" &&
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=localhost \
    -keyout "$work/server.key" -out "$work/server.csr" 2>>"$work/openssl.log" &&
  openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
    -CAcreateserial -days 1 -out "$work/server.pem" \
    -extfile <(echo "subjectAltName=DNS:localhost") 2>>"$work/openssl.log" ||
  { cat "$work/openssl.log" >&2; fail "openssl could not make the test certificates"; }
chmod 600 "$work/server.key"
start_qob_server "$QOB_SERVER" "$work" tester "$work/pw" \
  --tls-cert "$work/server.pem" --tls-key "$work/server.key"
tls="Driver=QOB;Server=localhost;Port=$port;UID=tester;PWD=$password"
got=$(echo "SELECT count(*) FROM fruit" |
  isql -b -v -d'|' -k "$tls;SSLMode=verify-full;SSLRootCert=$work/ca.pem") ||
  fail "isql with SSLMode=verify-full failed"
[[ $got == 2 ]] || fail "isql with SSLMode=verify-full printed: $got"
refused=$(echo "SELECT 1" | isql -b -v -k "$tls" 2>&1) && fail "isql logged in over plain text"
[[ $refused == *"speaks TLS only"* ]] || fail "plain text against TLS said: $refused"
refused=$(echo "SELECT 1" | isql -b -v -k "$tls;SSLMode=verify-full" 2>&1) &&
  fail "isql trusted the test's authority without SSLRootCert"
[[ $refused == *"unknown authority"* ]] || fail "an unknown authority said: $refused"

stop_qob_server || { cat "$work/server.err" >&2; fail "qob-server did not stop cleanly"; }
echo "isql test: installed, registered, and ran statements over a connection string, a data source and TLS"
