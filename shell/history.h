#pragma once
// The statements and words typed at the prompt, kept for Up and Ctrl-R in this session
// and in a file for the next ones: ~/.qob_history, or the file QOB_HISTFILE names (set
// and empty: no file).

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/line_editor.h"

namespace qob::shell {

// Where the history is kept, from the environment; nothing when it is not kept.
std::optional<std::string> HistoryFilePath();

class History {
 public:
  // Hands the entries of the file at `path` (if any) to `editor`; a file that cannot be
  // read or written is reported once on `warnings` and the session goes on without it.
  History(platform::LineEditor& editor, std::optional<std::string> path, std::ostream& warnings);

  // Keeps `line` unless it is blank, starts with a space (the way to keep a line out of
  // the history) or repeats the line kept last.
  void Record(std::string_view line);

 private:
  void Load();
  void Report(const std::string& problem);

  platform::LineEditor& editor_;
  std::optional<std::string> path_;
  std::ostream& warnings_;
  std::string last_;
};

}  // namespace qob::shell
