#pragma once
// Statements arrive in the dialect the driver writes and are run by SQLite, which reads
// some of the same characters differently. Rewriting them is a lexical job: literals
// and quoted names are recognised as tokens and written again in SQLite's form; no value
// is ever pasted into SQL text by string concatenation.
//
//   "text" with backslash escapes (\0 \n \r \t \b \Z \" \' \\, "" for a quote)
//                      -> 'text' with single quotes doubled; text holding a NUL byte,
//                         which an SQLite literal cannot hold, -> CAST(X'..' AS TEXT)
//   `name`             -> "name"
//   [104 105]          -> X'6869' (a byte string; brackets around anything else stay,
//                         as SQLite's own quoted names)
//   'text', comments   -> unchanged
//
// Unterminated tokens are left as they are, for SQLite to report.

#include <string>
#include <string_view>

namespace qob::server {

std::string RewriteForSqlite(std::string_view statement);

}  // namespace qob::server
