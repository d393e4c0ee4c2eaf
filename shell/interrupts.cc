/*
 * Links Ctrl-C to the statement being run: NextStatement stores a new cancel function under the
 * mutex, and Interrupt copies out the current one and calls it.
 */
#include "shell/interrupts.h"

#include "platform/console.h"

namespace qob::shell {

std::unique_ptr<StatementInterrupts> StatementInterrupts::Install(bool endEchoedLine) {
  std::unique_ptr<StatementInterrupts> interrupts(new StatementInterrupts());
  interrupts->endEchoedLine_ = endEchoedLine;
  interrupts->catcher_ =
      platform::InterruptCatcher::Install([self = interrupts.get()] { self->Interrupt(); });
  if (!interrupts->catcher_) return nullptr;
  return interrupts;
}

sql::Context StatementInterrupts::NextStatement() {
  auto [context, cancel] = sql::WithCancel(sql::Context::Background());
  const std::lock_guard<std::mutex> lock(mutex_);
  cancelCurrent_ = std::move(cancel);
  return context;
}

void StatementInterrupts::Interrupt() {
  // Before the cancellation, whose error line comes next.
  if (endEchoedLine_) platform::EndEchoedInterrupt();
  sql::Context::CancelFunc cancel;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Only the copy happens under the lock; the call below runs after its release, so
    // NextStatement does not wait for a cancellation to finish.
    cancel = cancelCurrent_;
  }
  if (cancel) cancel();
}

}  // namespace qob::shell
