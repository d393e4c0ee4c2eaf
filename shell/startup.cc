#include "shell/startup.h"

#include "shell/banner.h"
#include "shell/loop.h"
#include "shell/trim.h"

namespace shell {

std::string ComposeDSN(const Settings& settings, std::string_view dbPassword) {
  const std::string address =
      settings.connProtocol + "(" + settings.serverAddr + ":" + settings.serverPort + ")";
  return settings.dbUsername + ":" + std::string(dbPassword) + "@" + address + "/" +
         settings.dbName + "?interpolateParams=true";
}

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

  std::ostream& out = console.out;
  const std::string connSummary = ConnSummary(settings);
  out << '\n' << connSummary << '\n' << "\npassword:" << std::flush;

  sql::Result<std::string> password = console.readPassword();
  if (!password.ok()) {
    out << "Err: " << password.error().message() << '\n' << std::flush;
    return 0;
  }
  // The Enter that ended the password was not echoed.
  out << '\n' << std::flush;

  sql::Result<sql::DB> db = sql::DB::Open("qob", ComposeDSN(settings, TrimSpace(*password)));
  if (!db.ok()) console.logger.Fatal("unable to use data source name" + db.error().message());

  // The first statement makes the first connection: an unreachable server or a refused
  // login shows up here.
  if (sql::Result<sql::ExecResult> used = db->Exec("USE " + settings.dbName); !used.ok()) {
    console.logger.Print(used.error().message());
    (void)db->Close();
    return 0;
  }
  out << '\n';

  const int64_t cmdNumber = RunCommandLoop(*db, console.in, out, connSummary, console.screen);
  out << std::flush;
  console.logger.Print("You executed " + std::to_string(cmdNumber) + " commands");
  (void)db->Close();
  return 0;
}

}  // namespace shell
