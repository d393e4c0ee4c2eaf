#pragma once
// Ports on 127.0.0.1 in the states the tests need: refusing connections, or taken.

namespace qob::testing {

// A port on which something listens for as long as the object lives.
class BusyPort {
 public:
  BusyPort();
  ~BusyPort();
  BusyPort(const BusyPort&) = delete;
  BusyPort& operator=(const BusyPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// A port on which nothing listens.
int ClosedPort();

}  // namespace qob::testing
