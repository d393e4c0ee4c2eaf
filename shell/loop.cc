#include "shell/loop.h"

#include <string>

#include "shell/error_lines.h"
#include "shell/result_table.h"
#include "shell/statement_table.h"
#include "shell/trim.h"

namespace shell {
namespace {

enum class BuiltinWord { kNone, kExit, kHelp, kVersion };

std::string AsciiUpper(std::string_view text) {
  std::string upper(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

// Only a whole line is a built-in word: "exit;" goes to the server.
BuiltinWord BuiltinWordOf(std::string_view cmd) {
  const std::string word = AsciiUpper(cmd);
  if (word == "C" || word == "EXIT" || word == "CLOSE") return BuiltinWord::kExit;
  if (word == "H" || word == "HELP") return BuiltinWord::kHelp;
  if (word == "V" || word == "VERSION") return BuiltinWord::kVersion;
  return BuiltinWord::kNone;
}

// Only the first six bytes decide: "SELECTED ..." is a query, "WITH ..." is not.
bool IsQuery(std::string_view cmd) {
  return cmd.size() > 5 && AsciiUpper(cmd.substr(0, 6)) == "SELECT";
}

// Both give whether the database accepted the statement, which is what gets counted.
bool RunQuery(sql::DB& db, const sql::Context& ctx, std::string_view cmd, std::ostream& out) {
  sql::Result<sql::Rows> rows = db.Query(ctx, cmd);
  if (!rows.ok()) {
    WriteQueryErrorLine(out, rows.error().message());
    return false;
  }
  if (sql::Error unsupported = WriteResultTable(*rows, out)) {
    WriteQueryErrorLine(out, unsupported.message());
  } else if (ctx.Done()) {
    // Cancelled while its rows were read: the table so far ends without its line feed.
    if (sql::Error cut = rows->Err()) {
      out << '\n';
      WriteQueryErrorLine(out, cut.message());
    }
  }
  (void)rows->Close();
  return true;
}

bool RunStatement(sql::DB& db, const sql::Context& ctx, std::string_view cmd, std::ostream& out) {
  sql::Result<sql::ExecResult> result = db.Exec(ctx, cmd);
  if (!result.ok()) {
    WriteStatementErrorLine(out, result.error().message());
    return false;
  }
  const sql::Result<int64_t> insertId = result->LastInsertId();
  const sql::Result<int64_t> rowsAffected = result->RowsAffected();
  WriteStatementTable(out, insertId.ok() ? *insertId : 0, rowsAffected.ok() ? *rowsAffected : 0);
  return true;
}

}  // namespace

int64_t RunCommandLoop(sql::DB& db, LineSource& lines, std::ostream& out,
                       std::string_view connSummary, const StatementContexts& contexts) {
  int64_t cmdNumber = 0;
  while (true) {
    const std::optional<std::string> line = lines.Next();
    if (!line) return cmdNumber;
    const std::string_view cmd = TrimSpace(*line);
    if (cmd.empty()) continue;

    switch (BuiltinWordOf(cmd)) {
      case BuiltinWord::kExit:
        return cmdNumber;
      case BuiltinWord::kHelp:
        out << connSummary << '\n';
        continue;
      case BuiltinWord::kVersion:
        out << "Version: " << version << '\n';
        continue;
      case BuiltinWord::kNone:
        break;
    }

    const sql::Context ctx = contexts();
    const bool accepted =
        IsQuery(cmd) ? RunQuery(db, ctx, cmd, out) : RunStatement(db, ctx, cmd, out);
    if (accepted) {
      out << "\n\n";
      ++cmdNumber;
    }
  }
}

int64_t RunCommandLoop(sql::DB& db, std::istream& in, std::ostream& out,
                       std::string_view connSummary) {
  const std::unique_ptr<LineSource> lines = PlainLines(in, out);
  return RunCommandLoop(db, *lines, out, connSummary, sql::Context::Background);
}

}  // namespace shell
