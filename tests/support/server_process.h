#pragma once
// qob-server as a program, for tests of the shell against it and of what happens when it
// dies: a process that can be stopped, killed and started again on the same port, with
// its log kept.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/account.h"
#include "tests/support/programs.h"

namespace qob::testing {

// qob-server over `dir`/data, for kUser with the password kept in `dir`/password.
class ServerProcess {
 public:
  // Starts it on 127.0.0.1:`port`, 0 for a port the system picks; gives nothing (and
  // fails the test) when it does not come up within kPatience. A fixed port may still be
  // held for a moment after the previous server on it stopped, so that is retried.
  // `moreFlags` follow the ones that make it serve `dir`.
  static std::unique_ptr<ServerProcess> Start(const std::filesystem::path& dir, int port = 0,
                                              std::string_view password = kPassword,
                                              const std::vector<std::string>& moreFlags = {});

  int port() const { return port_; }
  // SIGTERM, then its exit status.
  std::optional<int> Stop();
  // SIGKILL: gone at once, like a crash.
  void Kill();
  // Any other signal: SIGSTOP freezes it, SIGCONT lets it go on.
  void Signal(int signal) { process_->Signal(signal); }
  // Whether the kernel has stopped it (a stop signal takes effect a moment after it is sent).
  bool IsStopped() const;
  // Everything it wrote on standard output and standard error: complete once it stopped.
  const std::string& Log() const { return process_->Output(); }

 private:
  ServerProcess(std::unique_ptr<Process> process, int port)
      : process_(std::move(process)), port_(port) {}
  std::unique_ptr<Process> process_;
  int port_;
};

}  // namespace qob::testing
