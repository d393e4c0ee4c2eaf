/*
 * Reads entries from a LineSource, trims them, skips the blank ones and hands the rest to RunLine,
 * whose outcome decides whether the loop goes on. RunLine tries meta-commands first, then built-in
 * words, and sends what is left to the database. Settings live in the Session and are read again
 * on each turn, so a meta-command that changes one takes effect from then on. The overloads that
 * return a number build the Session themselves and give back its count.
 */
#include "shell/loop.h"

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include "shell/builtin_words.h"
#include "shell/meta_commands.h"
#include "shell/query.h"
#include "shell/session.h"
#include "shell/statement_table.h"
#include "shell/trim.h"

namespace qob::shell {
namespace {

std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Only the first six bytes decide: "SELECTED ..." is a query, "WITH ..." is not.
bool IsQuery(std::string_view cmd) {
  return cmd.size() > 5 && AsciiUpper(cmd.substr(0, 6)) == "SELECT";
}

// accepted and failed are not opposites: a query cancelled while its rows are read has both set,
// so it is counted and still ends the loop when bail is on.
struct StatementOutcome {
  bool accepted = false;  // what gets counted
  bool failed = false;    // an error line was written
  std::optional<int64_t> rows;
};

StatementOutcome RunQueryLine(Session& session, std::string_view cmd) {
  const QueryOutcome outcome = RunQuery(session, cmd);
  return {outcome.accepted, outcome.failed, outcome.rows};
}

StatementOutcome RunStatement(Session& session, std::string_view cmd) {
  sql::Result<sql::ExecResult> result = session.db().Exec(session.nextContext(), cmd);
  if (!result.ok()) {
    session.StatementError(result.error().message());
    return {false, true, std::nullopt};
  }
  const sql::Result<int64_t> insertId = result->LastInsertId();
  const sql::Result<int64_t> rowsAffected = result->RowsAffected();
  // An id or a count that the result cannot give is shown as 0; the statement itself has succeeded
  // by now.
  WriteStatementTable(session.results(), insertId.ok() ? *insertId : 0,
                      rowsAffected.ok() ? *rowsAffected : 0, session.ResultOptions());
  if (EndsMidLine(session.format)) session.results() << "\n\n";
  session.results().flush();
  return {true, false, std::nullopt};
}

// "Time: 12.345 ms", and for a query its count of rows.
void WriteTiming(std::ostream& out, std::chrono::steady_clock::duration took,
                 const std::optional<int64_t>& rows) {
  char milliseconds[32];
  std::snprintf(milliseconds, sizeof milliseconds, "%.3f",
                std::chrono::duration<double, std::milli>(took).count());
  out << "Time: " << milliseconds << " ms";
  if (rows) out << " (" << *rows << (*rows == 1 ? " row)" : " rows)");
  out << '\n';
}

}  // namespace

// cmd must be trimmed and not empty. The lambda lets a meta-command such as \i run lines through
// this same function, so their statements are counted and timed like typed ones. Meta-commands and
// built-in words return before the clock starts.
LineOutcome RunLine(Session& session, std::string_view cmd) {
  if (IsMetaCommand(cmd)) {
    return RunMetaCommand(session, cmd,
                          [&session](std::string_view line) { return RunLine(session, line); });
  }
  switch (BuiltinWordOf(cmd)) {
    case BuiltinWord::kExit:
      return LineOutcome::kExit;
    case BuiltinWord::kHelp:
      session.terminal() << session.connSummary() << '\n';
      return LineOutcome::kDone;
    case BuiltinWord::kVersion:
      session.terminal() << "Version: " << version << '\n';
      return LineOutcome::kDone;
    case BuiltinWord::kNone:
      break;
  }

  const auto start = std::chrono::steady_clock::now();
  const StatementOutcome outcome =
      IsQuery(cmd) ? RunQueryLine(session, cmd) : RunStatement(session, cmd);
  if (outcome.accepted) ++session.cmdNumber;
  // The time is written for failed statements too, and it includes writing the results.
  if (session.timing) {
    WriteTiming(session.terminal(), std::chrono::steady_clock::now() - start, outcome.rows);
  }
  return outcome.failed ? LineOutcome::kFailed : LineOutcome::kDone;
}

LoopEnd RunCommandLoop(Session& session, LineSource& lines) {
  while (true) {
    // Told before each read, since the line just run may have been \multiline.
    lines.ContinueStatements(session.multiline);
    const std::optional<std::string> line = lines.Next();
    if (!line) return LoopEnd::kInputEnded;
    const std::string_view cmd = TrimSpace(*line);
    if (cmd.empty()) continue;
    switch (RunLine(session, cmd)) {
      case LineOutcome::kExit:
        return LoopEnd::kExitWord;
      case LineOutcome::kFailed:
        // Without bail a failed line changes nothing here: its error was written where it failed,
        // and the next line is read.
        if (session.bail) return LoopEnd::kBailed;
        break;
      case LineOutcome::kDone:
        break;
    }
  }
}

int64_t RunCommandLoop(sql::DB& db, LineSource& lines, std::ostream& out,
                       std::string_view connSummary, const StatementContexts& contexts,
                       const Screen& screen) {
  Session session(db, out, screen, connSummary);
  // Set before the loop starts, as RunStatement calls nextContext for every Exec.
  session.nextContext = contexts;
  (void)RunCommandLoop(session, lines);
  return session.cmdNumber;
}

int64_t RunCommandLoop(sql::DB& db, std::istream& in, std::ostream& out,
                       std::string_view connSummary, const Screen& screen) {
  const std::unique_ptr<LineSource> lines = PlainLines(in, out);
  return RunCommandLoop(db, *lines, out, connSummary, sql::Context::Background, screen);
}

}  // namespace qob::shell
