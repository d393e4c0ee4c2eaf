#include "platform/pager.h"

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

extern char** environ;
#endif

namespace qob::platform {

#ifdef _WIN32

struct Pager::Saved {};

std::unique_ptr<Pager> Pager::Start(const std::string&) { return nullptr; }
Pager::~Pager() = default;
bool Pager::Write(std::string_view) { return false; }

#else

namespace {

bool IsRunnable(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The shell would only say "not found" and take the output with it: a pager that is not
// there is no pager.
bool FirstWordRuns(const std::string& command) {
  const size_t begin = command.find_first_not_of(" \t");
  if (begin == std::string::npos) return false;
  const std::string word = command.substr(begin, command.find_first_of(" \t", begin) - begin);
  if (word.find('/') != std::string::npos) return IsRunnable(word);
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/usr/bin:/bin";
  while (true) {
    const size_t colon = dirs.find(':');
    const std::string_view dir = dirs.substr(0, colon);
    if (IsRunnable((dir.empty() ? std::string(".") : std::string(dir)) + "/" + word)) return true;
    if (colon == std::string_view::npos) return false;
    dirs.remove_prefix(colon + 1);
  }
}

}  // namespace

struct Pager::Saved {
  bool haveTerminal = false;
  termios terminal{};
  struct sigaction pipeAction {};
};

std::unique_ptr<Pager> Pager::Start(const std::string& command) {
  if (!FirstWordRuns(command)) return nullptr;
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return nullptr;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  // The pager is a program of the user's: Ctrl-C and a broken pipe are its to handle as
  // it always does, whatever the shell does with them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);

  std::unique_ptr<Pager> pager(new Pager());
  pager->saved_ = std::make_unique<Saved>();
  pager->saved_->haveTerminal = tcgetattr(STDIN_FILENO, &pager->saved_->terminal) == 0;

  const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, "/bin/sh", &actions, &attributes, const_cast<char* const*>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  close(fds[0]);
  if (spawned != 0) {
    close(fds[1]);
    return nullptr;
  }
  pager->pid_ = pid;
  pager->pipe_ = fds[1];
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGPIPE, &ignore, &pager->saved_->pipeAction);
  return pager;
}

bool Pager::Write(std::string_view text) {
  while (!gone_ && !text.empty()) {
    const ssize_t written = write(pipe_, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      gone_ = true;  // EPIPE: the pager was quit
      break;
    }
    text.remove_prefix(static_cast<size_t>(written));
  }
  return !gone_;
}

Pager::~Pager() {
  close(pipe_);
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  sigaction(SIGPIPE, &saved_->pipeAction, nullptr);
  // A pager that was killed, or one that forgets, leaves the terminal in its own modes.
  if (saved_->haveTerminal) tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_->terminal);
}

#endif

}  // namespace qob::platform
