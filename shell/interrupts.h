#pragma once
// Ctrl-C at an interactive console cancels the statement that runs, not the shell.

#include <memory>
#include <mutex>

#include "platform/interrupts.h"
#include "sql/sql.h"

namespace qob::shell {

class StatementInterrupts {
 public:
  // Nothing when Ctrl-C cannot be caught; it then ends the shell as before. With
  // `endEchoedLine`, the "^C" that the terminal shows for it ends its line there.
  static std::unique_ptr<StatementInterrupts> Install(bool endEchoedLine = false);

  // The context of the next statement: Ctrl-C cancels it from now until the next call.
  sql::Context NextStatement();

 private:
  StatementInterrupts() = default;
  void Interrupt();

  bool endEchoedLine_ = false;
  std::mutex mutex_;
  sql::Context::CancelFunc cancelCurrent_;
  // Last, so that it stops calling Interrupt before the rest goes away.
  std::unique_ptr<platform::InterruptCatcher> catcher_;
};

}  // namespace qob::shell
