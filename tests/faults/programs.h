#pragma once
// The real programs, for fault, soak and secrets tests: qob-server as a process that can
// be stopped, killed and started again on the same port, with its log kept; and the qob
// shell in a terminal whose mode the test chooses and whose process it can watch.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/pty.h"

namespace qob::hardening {

using std::chrono::milliseconds;
using testing::ClosedPort;
using testing::ProgramPath;
using testing::PtyProcess;

// Long enough for a sanitizer build on a loaded machine, short enough that a stuck
// program fails the test instead of hanging it.
inline constexpr milliseconds kPatience(60000);

inline constexpr char kUser[] = "tester";
inline constexpr char kPassword[] = "Vv7-hush-9q";

// True once `condition` holds, checked every few milliseconds until `timeout`.
bool Eventually(const std::function<bool()>& condition, milliseconds timeout = kPatience);

// A fresh directory, removed with everything in it at the end. On a memory file system
// when there is one: SQLite syncs every commit, and thousands of commits on a shared
// disk would measure the disk, not the programs.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// qob-server over `dir`/data, for kUser with the password kept in `dir`/password.
class ServerProcess {
 public:
  // Starts it on 127.0.0.1:`port`, 0 for a port the system picks; gives nothing (and
  // fails the test) when it does not come up within kPatience. A fixed port may still be
  // held for a moment after the previous server on it stopped, so that is retried.
  static std::unique_ptr<ServerProcess> Start(const std::filesystem::path& dir, int port = 0,
                                              std::string_view password = kPassword);

  int port() const { return port_; }
  // SIGTERM, then its exit status.
  std::optional<int> Stop();
  // SIGKILL: gone at once, like a crash.
  void Kill();
  // Everything it wrote on standard output and standard error: complete once it stopped.
  const std::string& Log() const { return process_->Output(); }

 private:
  ServerProcess(std::unique_ptr<PtyProcess> process, int port)
      : process_(std::move(process)), port_(port) {}
  std::unique_ptr<PtyProcess> process_;
  int port_;
};

// How the shell's terminal treats what is typed.
enum class Terminal {
  kConsole,  // lines edited and echoed, as a person at a console has it
  kRaw,      // every byte goes to the shell unchanged and nothing is echoed; lines of
             // any length (a console line stops at 4095 bytes)
};

// One run of qob in its own terminal. Its standard output and standard error both show
// on the terminal. Everything read back is in order: each wait consumes the output up to
// what it waited for.
class ShellProcess {
 public:
  ShellProcess(std::vector<std::string> flags, Terminal terminal = Terminal::kConsole);
  // The flags that reach qob-server on 127.0.0.1:`port` as kUser.
  static std::vector<std::string> FlagsFor(int port, std::vector<std::string> more = {});

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // Waits for the password prompt and for the echo to go off, then types `password`.
  void EnterPassword(std::string_view password = kPassword);
  // Types `keys` as they are, without waiting for anything.
  void Type(std::string_view keys) { process_->Write(keys); }
  // Waits for the next prompt; what the shell wrote before it (with the echo of what was
  // typed, on a console), or nothing when no prompt came within kPatience.
  std::optional<std::string> AwaitPrompt();
  // Waits for the next `text`; what came before it, or nothing.
  std::optional<std::string> Await(std::string_view text);
  // Types `line` and Enter and gives the answer up to the next prompt. Call it when the
  // shell waits at a prompt (after EnterPassword's first AwaitPrompt, or another Run).
  std::string Run(std::string_view line);
  // Waits for the shell to end; its exit status.
  std::optional<int> Wait() { return process_->Wait(kPatience); }
  // Everything the terminal showed so far.
  const std::string& Output() const { return process_->Output(); }

  // The shell's resident memory in KiB, from /proc; nothing once it has gone.
  std::optional<long> ResidentKiB() const;

 private:
  std::unique_ptr<PtyProcess> process_;
  pid_t pid_ = -1;
  size_t consumed_ = 0;  // how much of the output the waits have handed out
};

}  // namespace qob::hardening
