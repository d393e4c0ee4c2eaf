#pragma once
// A TCP relay on 127.0.0.1 that keeps every byte it passes on, to show what crosses the
// wire between a client and its server.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qob::testing {

class RecordingRelay {
 public:
  // Listens on a port of its own and relays every connection to 127.0.0.1:`target`.
  explicit RecordingRelay(int target);
  ~RecordingRelay();
  RecordingRelay(const RecordingRelay&) = delete;
  RecordingRelay& operator=(const RecordingRelay&) = delete;

  int port() const { return port_; }
  // Everything relayed so far, both ways, in the order it arrived.
  std::string Recorded() const;

 private:
  void Accept();
  void Relay(int client);

  int target_;
  int listener_ = -1;
  int port_ = 0;
  int wake_[2] = {-1, -1};  // written to when the relay stops
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::string recorded_;
  std::vector<std::thread> threads_;  // guarded by mutex_ once Accept runs
  std::thread acceptor_;
};

}  // namespace qob::testing
