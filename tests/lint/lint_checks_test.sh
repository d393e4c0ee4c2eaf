#!/usr/bin/env bash
# scripts/lint's own checks bite: files planted in a scratch tree with the real layering
# table and the real .clang-tidy. An include the table forbids is reported with its line
# and one it allows is not; a misnamed local fails clang-tidy's naming check while a name
# the exceptions list and a well-named local pass. Without clang-tidy the second half
# cannot run, and the test says so by skipping (77) once the first half has passed.
set -euo pipefail
source "$(dirname "$0")/../support/script_test.sh" lint-checks
root=$1

cp "$root/CONTRIBUTING.md" "$work/"
mkdir -p "$work/odbc" "$work/shell" "$work/server"
printf '#include <string>\n\n#include "sql/sql.h"\n#include "driver/detail/connection.h"\n' \
  >"$work/odbc/planted.cc"
printf '#include "shell/trim.h"\n#include "sql/sql.h"\n#include "platform/flags.h"\n' \
  >"$work/shell/allowed.cc"
printf '#include "odbc.pb.h"\n#include "sql/db.h"\n' >"$work/server/planted.cc"

cd "$work"
status=0
out=$("$root/scripts/check-includes" odbc/planted.cc shell/allowed.cc server/planted.cc) ||
  status=$?
[[ $status -eq 1 ]] || fail "check-includes gave $status on forbidden includes: $out"
expected='odbc/planted.cc:4: odbc/ may not include "driver/detail/connection.h" (may include: sql/, driver/qob.h, platform/)
server/planted.cc:2: server/ may not include "sql/db.h" (may include: protocol/, platform/)'
[[ $out == "$expected" ]] || fail "check-includes reported:
$out
expected:
$expected"
"$root/scripts/check-includes" shell/allowed.cc >/dev/null || fail "an allowed include was refused"

command -v clang-tidy >/dev/null || { echo "clang-tidy is not installed" >&2; exit 77; }
tidy() {
  clang-tidy --quiet --config-file="$root/.clang-tidy" "$1" -- -std=c++20 2>&1
}
cat >shell/misnamed.cc <<'CODE'
namespace qob {
int Twice(int value) {
  int twice_value = value * 2;
  return twice_value;
}
}  // namespace qob
CODE
cat >shell/named.cc <<'CODE'
namespace qob {
// A name the driver's contract fixes, listed among the exceptions.
int interpolateParams(int value) {
  const int twiceValue = value * 2;
  return twiceValue;
}
}  // namespace qob
CODE
status=0
out=$(tidy shell/misnamed.cc) || status=$?
[[ $status -ne 0 && $out == *"invalid case style for variable 'twice_value'"* ]] ||
  fail "clang-tidy let a misnamed local pass ($status): $out"
out=$(tidy shell/named.cc) || fail "clang-tidy refused well-named code: $out"
