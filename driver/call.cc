#include "driver/detail/call.h"

#include <algorithm>

#include "driver/detail/rpc.h"

namespace qob {

Call::Call(const sql::Context& ctx, std::chrono::nanoseconds limit) : ctx_(ctx) {
  using Clock = sql::Context::Clock;
  const Clock::time_point now = Clock::now();
  std::optional<Clock::time_point> bound;
  if (limit > std::chrono::nanoseconds::zero()) bound = now + limit;
  const std::optional<Clock::time_point> callers = ctx.Deadline();
  const std::optional<Clock::time_point> deadline = sql::EarlierDeadline(callers, bound);
  if (deadline) {
    callersDeadline_ = deadline == callers;
    // gRPC takes a wall-clock deadline: hand it the time left on the steady clock.
    const auto left = std::max(*deadline - now, Clock::duration::zero());
    context_.set_deadline(std::chrono::system_clock::now() +
                          std::chrono::duration_cast<std::chrono::system_clock::duration>(left));
  }
  cancellation_ = ctx.OnCancel([this] { context_.TryCancel(); });
}

sql::Error Call::ErrorOf(const grpc::Status& status) const {
  if (status.ok()) return {};
  const grpc::StatusCode code = status.error_code();
  if (code == grpc::StatusCode::CANCELLED || code == grpc::StatusCode::DEADLINE_EXCEEDED) {
    if (sql::Error err = ctx_.Err()) return err;
    // The two clocks may disagree by a hair about when the caller's deadline passed.
    if (code == grpc::StatusCode::DEADLINE_EXCEEDED && callersDeadline_) {
      return sql::ErrDeadlineExceeded;
    }
  }
  return RpcError(status);
}

}  // namespace qob
