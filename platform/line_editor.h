#pragma once
// Line editing at an interactive terminal: cursor keys, the usual control keys, history
// with incremental search, lines of any length, and pasted blocks told apart from typed
// lines. Where no terminal is there to edit on, there is no editor and lines are read
// plainly.

#include <memory>
#include <string>
#include <string_view>

namespace qob::platform {

class LineEditor {
 public:
  struct Input {
    enum class Kind {
      kLine,       // a line typed and ended with Enter, without its line end
      kPaste,      // a block pasted at once (what was typed before it comes first)
      kInterrupt,  // Ctrl-C: the line was dropped
      kEnd,        // end of input
    };
    Kind kind;
    std::string text;
  };

  // An editor on standard input and output when both are terminals and TERM names one
  // that can be edited on (set, and not "dumb"); nothing otherwise. On Windows, the
  // console's own line input when both are consoles: no pasted blocks, and AddHistory
  // does nothing, since the console keeps the lines typed at it.
  static std::unique_ptr<LineEditor> Open(std::string prompt);
  virtual ~LineEditor() = default;

  // Shows the prompt and reads what the user gives.
  virtual Input Read() = 0;
  // Makes `entry` the newest line that Up and Ctrl-R reach.
  virtual void AddHistory(std::string_view entry) = 0;
};

}  // namespace qob::platform
