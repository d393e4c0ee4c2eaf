#pragma once
// Slows down password guessing: once an address has failed to log in a few times, each
// further attempt from it waits, twice as long after every failure up to a limit, and
// attempts that would wait longer still are refused at once. Other addresses, and the
// address itself after a successful login, are not slowed.

#include <cstddef>
#include <map>
#include <mutex>
#include <string>

#include "absl/time/time.h"

namespace qob::server {

struct LoginLimits {
  int freeFailures = 3;  // typing mistakes cost nothing
  absl::Duration firstDelay = absl::Milliseconds(250);
  absl::Duration maxDelay = absl::Seconds(8);
  // Attempts already waiting take their turns; one that would wait longer than this is
  // refused instead of holding a thread of the server.
  absl::Duration maxWait = absl::Seconds(30);
  absl::Duration forgetAfter = absl::Minutes(15);  // failures older than this are forgiven
  size_t maxAddresses = 10000;                     // addresses remembered at once
};

class LoginThrottle {
 public:
  explicit LoginThrottle(LoginLimits limits) : limits_(limits) {}

  // Waits for the turn of an attempt from `address`; false (at once) when that turn is
  // more than maxWait away.
  bool Admit(const std::string& address);

  void Failed(const std::string& address);
  void Succeeded(const std::string& address);

 private:
  struct Record {
    int failures = 0;
    absl::Time lastFailure;
    absl::Time nextTurn;  // when the next attempt may be checked
  };

  absl::Duration DelayAfter(int failures) const;
  void MakeRoom(absl::Time now);

  const LoginLimits limits_;
  std::mutex mutex_;
  std::map<std::string, Record> records_;
};

}  // namespace qob::server
