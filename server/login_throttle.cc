/*
 * Keeps a record of failures per address and turns it into a queue of turns. A caller asks Admit
 * before checking a login, then reports the outcome through Failed, which counts towards a longer
 * delay, or Succeeded, which drops the record. One mutex guards the map, and the waiting happens
 * outside it.
 */
#include "server/login_throttle.h"

#include <algorithm>

#include "absl/time/clock.h"

namespace qob::server {

absl::Duration LoginThrottle::DelayAfter(int failures) const {
  if (failures < limits_.freeFailures) return absl::ZeroDuration();
  absl::Duration delay = limits_.firstDelay;
  // With the default limits the third failure gives 250 ms, the fourth 500 ms, and the eighth
  // reaches the 8 s cap.
  for (int i = limits_.freeFailures; i < failures && delay < limits_.maxDelay; ++i) delay *= 2;
  return std::min(delay, limits_.maxDelay);
}

bool LoginThrottle::Admit(const std::string& address) {
  absl::Time turn;
  {
    std::lock_guard lock(mutex_);
    auto found = records_.find(address);
    if (found == records_.end()) return true;
    Record& record = found->second;
    const absl::Time now = absl::Now();
    if (now - record.lastFailure > limits_.forgetAfter) {
      records_.erase(found);
      return true;
    }
    const absl::Duration delay = DelayAfter(record.failures);
    if (delay == absl::ZeroDuration()) return true;
    // Each attempt takes the next turn, so that attempts made side by side wait in line.
    turn = std::max(now, record.nextTurn);
    // Refused before nextTurn moves, so a refused attempt does not push back those that follow.
    if (turn - now > limits_.maxWait) return false;
    record.nextTurn = turn + delay;
  }
  absl::SleepFor(turn - absl::Now());
  return true;
}

void LoginThrottle::Failed(const std::string& address) {
  std::lock_guard lock(mutex_);
  const absl::Time now = absl::Now();
  if (!records_.contains(address)) MakeRoom(now);
  Record& record = records_[address];
  ++record.failures;
  record.lastFailure = now;
  // Taking the later time keeps turns already handed out to waiting attempts from being given
  // again.
  record.nextTurn = std::max(record.nextTurn, now + DelayAfter(record.failures));
}

void LoginThrottle::Succeeded(const std::string& address) {
  std::lock_guard lock(mutex_);
  records_.erase(address);
}

void LoginThrottle::MakeRoom(absl::Time now) {
  if (records_.size() < limits_.maxAddresses) return;
  std::erase_if(records_, [&](const auto& entry) {
    return now - entry.second.lastFailure > limits_.forgetAfter;
  });
  if (records_.size() < limits_.maxAddresses) return;
  // Still full, so the address whose last failure is oldest makes way.
  records_.erase(std::min_element(records_.begin(), records_.end(), [](auto& a, auto& b) {
    return a.second.lastFailure < b.second.lastFailure;
  }));
}

}  // namespace qob::server
