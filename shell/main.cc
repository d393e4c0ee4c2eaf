// The qob shell's process entry: everything else lives in the qob_shell library.

#include <iostream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/lock_order.h"
#include "platform/logger.h"
#include "platform/terminal.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
  qob::platform::UseUtf8Console();
  // The shell flushes where it matters (before every prompt and log line); a large
  // result table should not be written through a synchronised stream.
  std::ios::sync_with_stdio(false);
  qob::platform::SkipLockOrderChecks();
  const std::vector<std::string> args(argv + 1, argv + argc);
  const qob::shell::Console console{
      std::cin,
      std::cout,
      std::cerr,
      qob::platform::ReadPassword,
      qob::platform::StandardInputIsTerminal(),
      qob::platform::StandardLogger(),
      {qob::platform::StandardOutputIsTerminal(), qob::platform::StandardOutputColumns,
       qob::platform::StandardOutputRows}};
  return qob::shell::RunShell(args, console);
}
