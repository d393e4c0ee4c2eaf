#include "driver/detail/watchdog.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace qob {
namespace {

using Clock = std::chrono::steady_clock;

class Watchdog {
 public:
  // Never destroyed: calls may be watched until the very end of the program.
  static Watchdog& Instance() {
    static auto* instance = new Watchdog();
    return *instance;
  }

  uint64_t Add(grpc::ClientContext* context, Clock::time_point deadline, std::atomic<bool>* fired) {
    std::lock_guard lock(mu_);
    const uint64_t id = nextId_++;
    watched_.emplace(id, Entry{deadline, context, fired});
    if (!started_) {
      started_ = true;
      std::thread([this] { Run(); }).detach();
    }
    changed_.notify_one();
    return id;
  }

  // Cancels happen under the lock, so once this returns none is running for `id`.
  void Remove(uint64_t id) {
    std::lock_guard lock(mu_);
    watched_.erase(id);
  }

 private:
  struct Entry {
    Clock::time_point deadline;
    grpc::ClientContext* context;
    std::atomic<bool>* fired;
  };

  Watchdog() = default;

  [[noreturn]] void Run() {
    std::unique_lock lock(mu_);
    for (;;) {
      Clock::time_point next = Clock::time_point::max();
      const Clock::time_point now = Clock::now();
      for (auto it = watched_.begin(); it != watched_.end();) {
        if (it->second.deadline <= now) {
          it->second.fired->store(true);
          it->second.context->TryCancel();  // does not block: it only marks the call
          it = watched_.erase(it);
        } else {
          next = std::min(next, it->second.deadline);
          ++it;
        }
      }
      if (next == Clock::time_point::max()) {
        changed_.wait(lock);
      } else {
        changed_.wait_until(lock, next);
      }
    }
  }

  std::mutex mu_;
  std::condition_variable changed_;
  std::map<uint64_t, Entry> watched_;  // few at a time: one per waiting call
  uint64_t nextId_ = 1;
  bool started_ = false;
};

}  // namespace

Watch::Watch(grpc::ClientContext* context, std::chrono::nanoseconds limit,
             std::atomic<bool>* fired) {
  if (limit <= std::chrono::nanoseconds::zero()) return;
  id_ = Watchdog::Instance().Add(context, Clock::now() + limit, fired);
}

Watch::~Watch() {
  if (id_ != 0) Watchdog::Instance().Remove(id_);
}

}  // namespace qob
