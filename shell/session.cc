/*
 * Derives result options from the session's choices and the current destination, sends error lines
 * to the terminal even while results go to a file, and switches that destination, which file_
 * alone decides.
 */
#include "shell/session.h"

#include "platform/terminal.h"
#include "shell/error_lines.h"
#include "shell/visible_text.h"

namespace qob::shell {

OutputOptions Session::ResultOptions() const {
  OutputOptions options;
  options.format = format;
  options.expanded = expanded;
  // Results bound for a file keep the defaults even when the shell runs at a terminal: no escapes,
  // no cell widths, and no width for kAuto to compare with.
  if (!file_ && screen_.isTerminal) {
    options.visible = true;
    options.screenCells = screen_.editing;
    // Asked each time: the window may have been resized since.
    if (expanded == Expanded::kAuto && screen_.columns) options.terminalColumns = screen_.columns();
  }
  return options;
}

std::string Session::ShownError(std::string_view message) const {
  std::string text = errorPlace;
  AppendText(text, message, screen_.isTerminal);
  return text;
}

void Session::QueryError(std::string_view message) {
  WriteQueryErrorLine(terminal_, ShownError(message));
}

void Session::StatementError(std::string_view message) {
  WriteStatementErrorLine(terminal_, ShownError(message));
}

sql::Error Session::SendResultsTo(const std::string& path) {
  if (file_) file_->flush();
  if (path.empty()) {
    file_.reset();
    resultsPath_.clear();
    return {};
  }
  sql::Result<std::unique_ptr<std::ostream>> file = platform::OpenForAppending(path);
  // On failure the earlier file and path stay in place, so results keep going where they went
  // before.
  if (!file.ok()) return file.error();
  file_ = std::move(file).value();
  resultsPath_ = path;
  return {};
}

}  // namespace qob::shell
