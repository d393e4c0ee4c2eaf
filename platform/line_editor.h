#pragma once
// Line editing at an interactive terminal: cursor keys, the usual control keys, history
// with incremental search, lines of any length, pasted blocks kept in the line being
// edited, and completion on Tab. Where no terminal is there to edit on, there is no editor
// and lines are read plainly.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qob::platform {

class LineEditor {
 public:
  struct Input {
    enum class Kind {
      kLine,       // a line ended with Enter, without its line end; UTF-8
      kInterrupt,  // Ctrl-C: the line was dropped
      kEnd,        // end of input
    };
    Kind kind;
    std::string text;
    // A pasted block went into the line: it may hold line feeds, and several statements.
    bool pasted = false;
  };

  // What Tab does to the line: `erase` characters before the cursor are replaced by
  // `insert`; `choices`, when there are any, are listed below the line.
  struct Completion {
    std::size_t erase = 0;
    std::string insert;
    std::vector<std::string> choices;
  };
  // Given the line's text before and after the cursor, in UTF-8.
  using Completer = std::function<Completion(std::string_view before, std::string_view after)>;

  // An editor on standard input and output when both are terminals and TERM names one
  // that can be edited on (set, and not "dumb"); nothing otherwise. Characters are read in
  // the character set of the locale's LC_CTYPE, which must be set first. On Windows, the
  // console's own line input when both are consoles: no pasted blocks, no completion, and
  // AddHistory does nothing, since the console keeps the lines typed at it.
  static std::unique_ptr<LineEditor> Open(std::string_view prompt);
  virtual ~LineEditor() = default;

  // Shows the prompt and reads what the user gives.
  virtual Input Read() = 0;
  // The prompt of the reads from now on.
  virtual void SetPrompt(std::string prompt) = 0;
  // Makes `entry` (UTF-8) the newest line that Up and Ctrl-R reach.
  virtual void AddHistory(std::string_view entry) = 0;
  // What Tab asks; without a completer, Tab is a character like any other.
  virtual void SetCompleter(Completer complete) = 0;
};

}  // namespace qob::platform
