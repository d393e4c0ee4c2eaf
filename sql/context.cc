#include "sql/context.h"

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace qob::sql {

struct Context::State {
  std::optional<Clock::time_point> deadline;  // already the earliest of the chain
  Registration parentLink;                    // cancels this context when its parent is cancelled

  std::mutex mu;
  std::condition_variable callbackFinished;
  Error err;  // set once, by the first cancellation
  uint64_t nextId = 1;
  std::map<uint64_t, std::function<void()>> callbacks;
  uint64_t runningId = 0;  // the callback being run by the cancelling thread, 0 for none
  std::thread::id runningThread;

  void Cancel();
  void Unregister(uint64_t id);
};

struct Context::Registration::Impl {
  std::shared_ptr<State> state;
  uint64_t id;
};

// Each callback leaves the map in the same step in which it is marked running, so that
// an unregistering thread either removes it before it runs or waits for it to finish.
void Context::State::Cancel() {
  std::unique_lock lock(mu);
  if (err) return;
  const bool late = deadline && Clock::now() >= *deadline;
  err = late ? ErrDeadlineExceeded : ErrCanceled;
  while (!callbacks.empty()) {
    auto first = callbacks.begin();
    std::function<void()> callback = std::move(first->second);
    runningId = first->first;
    runningThread = std::this_thread::get_id();
    callbacks.erase(first);
    lock.unlock();
    callback();
    lock.lock();
    runningId = 0;
    callbackFinished.notify_all();
  }
}

void Context::State::Unregister(uint64_t id) {
  std::unique_lock lock(mu);
  if (callbacks.erase(id)) return;
  // A callback that drops its own registration must not wait for itself.
  if (runningThread == std::this_thread::get_id()) return;
  callbackFinished.wait(lock, [&] { return runningId != id; });
}

Context::Registration::Registration() = default;
Context::Registration::Registration(Registration&&) noexcept = default;

Context::Registration& Context::Registration::operator=(Registration&& other) noexcept {
  if (this != &other) {
    if (impl_) impl_->state->Unregister(impl_->id);
    impl_ = std::move(other.impl_);
  }
  return *this;
}

Context::Registration::~Registration() {
  if (impl_) impl_->state->Unregister(impl_->id);
}

std::optional<Context::Clock::time_point> Context::Deadline() const {
  if (!state_) return std::nullopt;
  return state_->deadline;
}

Error Context::Err() const {
  if (!state_) return {};
  {
    std::lock_guard lock(state_->mu);
    if (state_->err) return state_->err;
  }
  if (state_->deadline && Clock::now() >= *state_->deadline) return ErrDeadlineExceeded;
  return {};
}

Context::Registration Context::OnCancel(std::function<void()> callback) const {
  Registration registration;
  if (!state_) return registration;  // the background context is never cancelled
  {
    std::lock_guard lock(state_->mu);
    if (!state_->err) {
      const uint64_t id = state_->nextId++;
      state_->callbacks.emplace(id, std::move(callback));
      registration.impl_ = std::make_unique<Registration::Impl>(Registration::Impl{state_, id});
      return registration;
    }
  }
  callback();
  return registration;
}

std::optional<Context::Clock::time_point> EarlierDeadline(
    std::optional<Context::Clock::time_point> a, std::optional<Context::Clock::time_point> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

namespace {

// The child holds its registration with the parent, and the registration waits for a
// running callback, so the raw pointer in the callback never outlives the child.
std::shared_ptr<Context::State> NewChild(const Context& parent,
                                         std::optional<Context::Clock::time_point> deadline) {
  auto state = std::make_shared<Context::State>();
  state->deadline = EarlierDeadline(parent.Deadline(), deadline);
  Context::State* child = state.get();
  state->parentLink = parent.OnCancel([child] { child->Cancel(); });
  return state;
}

}  // namespace

std::pair<Context, Context::CancelFunc> WithCancel(const Context& parent) {
  auto state = NewChild(parent, std::nullopt);
  return {Context(state), [state] { state->Cancel(); }};
}

std::pair<Context, Context::CancelFunc> WithDeadline(const Context& parent,
                                                     Context::Clock::time_point deadline) {
  auto state = NewChild(parent, deadline);
  return {Context(state), [state] { state->Cancel(); }};
}

}  // namespace qob::sql
