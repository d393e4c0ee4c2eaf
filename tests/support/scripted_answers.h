#pragma once
// Answers for the fake driver written as text, so that a whole program can run against
// them: qob_scripted, the shell with the fake driver in place of QOB's.
//
// One statement a block, its first line saying what it is and the rest what it gives:
//
//   exec USE master
//   result 0 0                        insert id, rows affected
//
//   query SELECT id, name FROM fruit
//   columns id INT64 | name STRING    name and database type name of each column
//   row 1 | apple                     one line a row; NULL is the NULL value
//   end no more rows today            optional: the rows end with this error
//
//   exec DROP TABLE fruit
//   error table is in use             the statement fails with this error
//
// Values are read by their column's type: INT64, INT32, ... as integers, FLOAT64 and
// FLOAT32 as numbers, BOOL as true or false, TIMESTAMP as "YYYY-MM-DD HH:MM:SS" in UTC,
// anything else as text. Blank lines and lines that begin with # are skipped.

#include <string_view>

#include "sql/sql.h"
#include "tests/support/fake_driver.h"

namespace qob::testing {

// Adds the answers of `text` to `backend`; the error names the line that it could not read.
sql::Error LoadAnswers(std::string_view text, FakeBackend& backend);

}  // namespace qob::testing
