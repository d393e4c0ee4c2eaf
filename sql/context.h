#pragma once
// The deadline and cancellation of a call. The default context is the background one:
// no deadline, never cancelled.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "sql/error.h"

namespace qob::sql {

extern const Error ErrCanceled;          // "context canceled"
extern const Error ErrDeadlineExceeded;  // "context deadline exceeded"

// Safe to copy and to use from several threads; copies share their cancellation.
class Context {
 public:
  // Deadlines are points of a steady clock: setting the wall clock neither stretches nor
  // cuts them. A driver that hands a deadline to a library taking wall-clock time converts
  // the time left, not the point.
  using Clock = std::chrono::steady_clock;

  Context() = default;  // background
  static Context Background() { return {}; }

  // The earliest deadline of this context and its parents, if any.
  std::optional<Clock::time_point> Deadline() const;

  // No error while the context is live; ErrCanceled or ErrDeadlineExceeded once it is done.
  Error Err() const;
  bool Done() const { return static_cast<bool>(Err()); }

  // Runs `callback` once when the context (or a parent) is cancelled, at once when it
  // already is. Deadlines do not trigger it: read them with Deadline(). The callback runs
  // on the cancelling thread. Destroying the registration unregisters the callback and
  // waits for it to finish if it is running.
  class Registration {
   public:
    Registration();  // registers nothing
    Registration(Registration&&) noexcept;
    Registration& operator=(Registration&&) noexcept;
    ~Registration();

   private:
    friend class Context;
    struct Impl;
    std::unique_ptr<Impl> impl_;
  };
  [[nodiscard]] Registration OnCancel(std::function<void()> callback) const;

  // A function that cancels its context; calling it again does nothing.
  using CancelFunc = std::function<void()>;

  friend std::pair<Context, CancelFunc> WithCancel(const Context& parent);
  friend std::pair<Context, CancelFunc> WithDeadline(const Context& parent,
                                                     Clock::time_point deadline);

  struct State;  // shared by a context and the contexts derived from it

 private:
  explicit Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;  // null for the background context
};

std::pair<Context, Context::CancelFunc> WithCancel(const Context& parent);
std::pair<Context, Context::CancelFunc> WithDeadline(const Context& parent,
                                                     Context::Clock::time_point deadline);
// The earlier of two deadlines, where none stands for no deadline.
std::optional<Context::Clock::time_point> EarlierDeadline(
    std::optional<Context::Clock::time_point> a, std::optional<Context::Clock::time_point> b);

inline std::pair<Context, Context::CancelFunc> WithTimeout(const Context& parent,
                                                           Context::Clock::duration timeout) {
  return WithDeadline(parent, Context::Clock::now() + timeout);
}

}  // namespace qob::sql
