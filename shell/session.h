#pragma once
// What the command loop and the meta-commands share for one run: the database, where
// things are written, the output choices and the count of accepted statements.

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "shell/output_options.h"
#include "sql/sql.h"

namespace qob::shell {

// The terminal on standard output, if there is one. The default is none: bytes go out as
// they are and expanded output never switches itself on.
struct Screen {
  bool isTerminal = false;
  std::function<int()> columns;    // the terminal's width now; 0 when unknown
  std::function<int()> rows = {};  // its height now; 0 when unknown
  // Lines are edited at it (standard input a terminal too, TERM not dumb): what only a
  // person at the keyboard gets, the pager and widths in screen cells, applies.
  bool editing = false;
};

// When results go through a pager (\pager): only when they do not fit the window, always,
// or never.
enum class Paging { kAuto, kOn, kOff };

// Gives the context a statement runs under, one per statement.
using StatementContexts = std::function<sql::Context()>;

class Session {
 public:
  Session(sql::DB& db, std::ostream& terminal, Screen screen, std::string_view connSummary)
      : db_(db), terminal_(terminal), screen_(std::move(screen)), connSummary_(connSummary) {}

  sql::DB& db() { return db_; }
  std::string_view connSummary() const { return connSummary_; }

  // Prompts, answers to meta-commands, timings and error lines.
  std::ostream& terminal() { return terminal_; }
  // Rows and statement tables: the terminal, or the file of \o.
  std::ostream& results() { return file_ ? *file_ : terminal_; }
  // The choices of \format and \x, with what is known about where results go now.
  OutputOptions ResultOptions() const;
  const Screen& screen() const { return screen_; }
  // Whether the rows of a query may go through a pager: to a terminal that lines are
  // edited at, not into \o's file, and \pager not off.
  bool MayPage() const { return !file_ && screen_.editing && paging != Paging::kOff; }

  // The error lines, on the terminal, escaped there, and prefixed with the place in a
  // file that \i is running.
  void QueryError(std::string_view message);
  void StatementError(std::string_view message);

  // Sends results to the end of the file at `path`; an empty path sends them back to the
  // terminal.
  sql::Error SendResultsTo(const std::string& path);
  const std::string& resultsPath() const { return resultsPath_; }

  Format format = Format::kAligned;
  Expanded expanded = Expanded::kOff;
  bool timing = false;
  // At a terminal, a statement goes on over lines up to its semicolon.
  bool multiline = false;
  // \bail on: the first line that fails ends the shell, with exit status 1.
  bool bail = false;
  Paging paging = Paging::kAuto;
  int64_t cmdNumber = 0;
  StatementContexts nextContext = sql::Context::Background;
  // While \i runs a file: "file:line: ", and how deep files are nested.
  std::string errorPlace;
  int includeDepth = 0;

 private:
  std::string ShownError(std::string_view message) const;

  sql::DB& db_;
  std::ostream& terminal_;
  Screen screen_;
  std::string_view connSummary_;
  std::unique_ptr<std::ostream> file_;
  std::string resultsPath_;
};

}  // namespace qob::shell
