#pragma once
// Where the command loop's lines come from: standard input read plainly, or a terminal
// with line editing, history and pasted blocks.

#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "platform/line_editor.h"
#include "shell/history.h"

namespace qob::shell {

class LineSource {
 public:
  virtual ~LineSource() = default;
  // Shows the prompt when one is due and gives the next line to run, untrimmed; nothing
  // once the input has ended.
  virtual std::optional<std::string> Next() = 0;
};

// The prompt on `out` before every line of `in`; a last line without a line feed counts.
std::unique_ptr<LineSource> PlainLines(std::istream& in, std::ostream& out);

// Lines typed at `editor`, kept in `history`. Ctrl-C drops the line being typed and shows
// a fresh prompt. A pasted block gives its statements one by one, each as one line, with
// no prompt between them.
std::unique_ptr<LineSource> EditedLines(std::unique_ptr<platform::LineEditor> editor,
                                        std::optional<std::string> historyPath, std::ostream& out,
                                        std::ostream& warnings);

}  // namespace qob::shell
