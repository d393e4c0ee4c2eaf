#pragma once
// Where the command loop's lines come from: standard input read plainly, or a terminal
// with line editing, history, pasted blocks and completion.

#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/line_editor.h"
#include "shell/completion.h"
#include "shell/history.h"

namespace qob::shell {

class LineSource {
 public:
  virtual ~LineSource() = default;
  // Shows the prompt when one is due and gives the next line to run, untrimmed; nothing
  // once the input has ended.
  virtual std::optional<std::string> Next() = 0;
  // Whether a statement typed goes on over lines up to its semicolon, from the next read
  // on. Lines read plainly are one statement each whatever this says.
  virtual void ContinueStatements(bool /*on*/) {}
};

// The prompt on `out` before every line of `in`; a last line without a line feed counts.
std::unique_ptr<LineSource> PlainLines(std::istream& in, std::ostream& out);

// The prompts of the terminal: the first line of a statement, and a line that goes on
// with one (as wide, so that the lines of a statement start in one column).
inline constexpr std::string_view kPrompt = "qob>";
inline constexpr std::string_view kContinuationPrompt = "  ->";

// Lines typed at `editor`, kept in `history`, completed by `completer` (none: Tab is a
// tab). Ctrl-C drops the line being typed and shows a fresh prompt. A line into which a
// block was pasted gives its statements one by one, split at semicolons, with no prompt
// between them. While statements go on over lines, a line gives the statements it ends
// (split likewise); the rest waits under the continuation prompt for the line that ends
// it, and a blank line or Ctrl-C drops it. A meta-command or a built-in word typed as a
// line of its own runs at once.
std::unique_ptr<LineSource> EditedLines(std::unique_ptr<platform::LineEditor> editor,
                                        std::optional<std::string> historyPath, std::ostream& out,
                                        std::ostream& warnings,
                                        std::unique_ptr<Completer> completer = nullptr);

}  // namespace qob::shell
