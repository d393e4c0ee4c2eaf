#include "shell/interrupts.h"

namespace qob::shell {

std::unique_ptr<StatementInterrupts> StatementInterrupts::Install() {
  std::unique_ptr<StatementInterrupts> interrupts(new StatementInterrupts());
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
  sql::Context::CancelFunc cancel;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    cancel = cancelCurrent_;
  }
  if (cancel) cancel();
}

}  // namespace qob::shell
