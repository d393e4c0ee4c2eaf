#include "shell/startup.h"

#include "platform/console.h"
#include "platform/line_editor.h"
#include "platform/private_data.h"
#include "shell/banner.h"
#include "shell/interrupts.h"
#include "shell/loop.h"
#include "shell/password_source.h"
#include "shell/startup_file.h"
#include "shell/tls_environment.h"
#include "shell/trim.h"

namespace qob::shell {

std::string ComposeDSN(const Settings& settings, std::string_view dbPassword,
                       std::string_view moreParams) {
  // Built in one buffer sized up front: no temporary holds the password.
  const std::string_view pieces[] = {
      settings.dbUsername,   ":",  dbPassword,          "@",
      settings.connProtocol, "(",  settings.serverAddr, ":",
      settings.serverPort,   ")/", settings.dbName,     "?interpolateParams=true"};
  size_t size = moreParams.size();
  for (std::string_view piece : pieces) size += piece.size();
  std::string dsn;
  dsn.reserve(size);
  for (std::string_view piece : pieces) dsn += piece;
  dsn += moreParams;
  return dsn;
}

namespace {

struct LoopEnded {
  int64_t cmdNumber = 0;
  bool bailed = false;  // \bail on, and a line failed
};

// At a terminal Ctrl-C cancels the running statement instead of ending the shell, and
// where it can be edited on, lines are edited, kept in the history and completed, and the
// user's start-up file runs first.
LoopEnded RunLoop(sql::DB& db, const Console& console, std::string_view connSummary) {
  std::unique_ptr<platform::LineEditor> editor;
  if (console.atTerminal) editor = platform::LineEditor::Open(kPrompt);

  std::unique_ptr<StatementInterrupts> interrupts;
  if (console.atTerminal) interrupts = StatementInterrupts::Install(editor != nullptr);
  const StatementContexts contexts = [&]() {
    return interrupts ? interrupts->NextStatement() : sql::Context::Background();
  };

  Screen screen = console.screen;
  screen.editing = editor != nullptr;
  const std::unique_ptr<LineSource> lines =
      editor ? EditedLines(std::move(editor), HistoryFilePath(), console.out, console.diagnostics,
                           std::make_unique<Completer>(CatalogOf(db)))
             : PlainLines(console.in, console.out);
  Session session(db, console.out, screen, connSummary);
  session.nextContext = contexts;
  if (screen.editing && RunStartupFile(session, console.diagnostics) == LineOutcome::kExit) {
    return {session.cmdNumber, false};
  }
  const LoopEnd end = RunCommandLoop(session, *lines);
  return {session.cmdNumber, end == LoopEnd::kBailed};
}

}  // namespace

int RunShell(std::span<const std::string> args, const Console& console) {
  Settings settings;
  switch (ParseSettings(args, console.diagnostics, settings)) {
    case SettingsOutcome::kHelp:
      return 0;
    case SettingsOutcome::kError:
      return 2;
    case SettingsOutcome::kParsed:
      break;
  }

  // Checked before the password is asked for, which would be wasted on a session that
  // cannot start.
  const sql::Result<std::string> tlsParams = TLSParameters(FromProcessEnvironment);
  if (!tlsParams.ok()) console.logger.Fatal(tlsParams.error().message());

  std::ostream& out = console.out;
  const std::string connSummary = ConnSummary(settings);
  out << '\n' << connSummary << '\n';

  platform::KeepMemoryPrivate();
  std::optional<std::string> password = StoredPassword(settings, console.diagnostics);
  if (!password) {
    out << "\npassword:" << std::flush;
    sql::Result<std::string> typed = console.readPassword();
    if (!typed.ok()) {
      out << "Err: " << typed.error().message() << '\n' << std::flush;
      return 0;
    }
    password = std::move(typed).value();
  } else {
    out << '\n';
  }
  // The Enter that ended a typed password was not echoed.
  out << '\n' << std::flush;

  std::string dsn = ComposeDSN(settings, TrimSpace(*password), *tlsParams);
  platform::Wipe(*password);
  sql::Result<sql::DB> db = sql::DB::Open("qob", dsn);
  platform::Wipe(dsn);
  if (!db.ok()) console.logger.Fatal("unable to use data source name" + db.error().message());

  // The first statement makes the first connection: an unreachable server or a refused
  // login shows up here.
  if (sql::Result<sql::ExecResult> used = db->Exec("USE " + settings.dbName); !used.ok()) {
    console.logger.Print(used.error().message());
    (void)db->Close();
    return 0;
  }
  out << '\n';

  const LoopEnded ended = RunLoop(*db, console, connSummary);
  out << std::flush;
  console.logger.Print("You executed " + std::to_string(ended.cmdNumber) + " commands");
  (void)db->Close();
  return ended.bailed ? 1 : 0;
}

}  // namespace qob::shell
