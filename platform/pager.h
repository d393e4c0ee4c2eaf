#pragma once
// A pager: a program that shows text a screen at a time, fed through a pipe to its
// standard input while it keeps the terminal.

#include <memory>
#include <string>
#include <string_view>

namespace qob::platform {

class Pager {
 public:
  // Runs `command` with /bin/sh -c, as a user's PAGER is meant to be run, its standard
  // input a pipe from here. Nothing when the command is empty, when its first word names
  // no program that can be run (looked up in PATH when it has no slash), or when it
  // cannot be started; nothing on Windows.
  static std::unique_ptr<Pager> Start(const std::string& command);

  // Closes the pipe, waits for the pager to end and puts the terminal back as it was.
  ~Pager();
  Pager(const Pager&) = delete;
  Pager& operator=(const Pager&) = delete;

  // Writes `text` to the pager; false once it has gone (quit before reading it all), and
  // from then on everything is dropped. A pager that quits does not end the shell: the
  // broken pipe is an error here, not a signal.
  bool Write(std::string_view text);
  bool gone() const { return gone_; }

 private:
  Pager() = default;
  struct Saved;

  int pid_ = -1;
  int pipe_ = -1;
  bool gone_ = false;
  std::unique_ptr<Saved> saved_;
};

}  // namespace qob::platform
