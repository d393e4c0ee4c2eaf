/*
 * Gives the command loop its input one entry at a time, either straight from a stream or through
 * the line editor. The edited source reads only while its queue of ready statements is empty, so
 * the statements of one input are handed out before the next prompt. Take decides whether an input
 * is run as it stands or split, and Split queues the finished statements and keeps an unfinished
 * one in pending_. The next line typed is joined to pending_, or drops it when blank.
 */
#include "shell/line_source.h"

#include <deque>

#include "shell/builtin_words.h"
#include "shell/meta_commands.h"
#include "shell/statement_splitter.h"
#include "shell/trim.h"

namespace qob::shell {
namespace {

class Plain final : public LineSource {
 public:
  Plain(std::istream& in, std::ostream& out) : in_(in), out_(out) {}

  std::optional<std::string> Next() override {
    out_ << kPrompt << std::flush;
    std::string line;
    if (!std::getline(in_, line)) return std::nullopt;
    return line;
  }

 private:
  std::istream& in_;
  std::ostream& out_;
};

class Edited final : public LineSource {
 public:
  // history_ is built from *editor_, so editor_ must stay declared before it. The completer
  // callback holds this, so the object must keep its address.
  Edited(std::unique_ptr<platform::LineEditor> editor, std::optional<std::string> historyPath,
         std::ostream& out, std::ostream& warnings, std::unique_ptr<Completer> completer)
      : editor_(std::move(editor)),
        history_(*editor_, std::move(historyPath), warnings),
        out_(out),
        completer_(std::move(completer)) {
    if (completer_) {
      editor_->SetCompleter([this](std::string_view before, std::string_view after) {
        return completer_->Complete(pending_ ? std::string_view(*pending_) : std::string_view(),
                                    before, after);
      });
    }
  }

  void ContinueStatements(bool on) override { continued_ = on; }

  std::optional<std::string> Next() override {
    // One read may queue nothing, as when a line only starts a statement or drops one, so reading
    // goes on until something is ready.
    while (ready_.empty()) {
      // The editor writes to the terminal itself: what the loop wrote goes first.
      out_ << std::flush;
      editor_->SetPrompt(std::string(pending_ ? kContinuationPrompt : kPrompt));
      platform::LineEditor::Input input = editor_->Read();
      switch (input.kind) {
        case platform::LineEditor::Input::Kind::kLine:
          Take(std::move(input));
          break;
        case platform::LineEditor::Input::Kind::kInterrupt:
          pending_.reset();
          out_ << '\n';
          break;
        case platform::LineEditor::Input::Kind::kEnd:
          // After the "^D" the terminal shows, the closing lines start on a line of their own.
          out_ << '\n' << std::flush;
          return std::nullopt;
      }
    }
    std::string statement = std::move(ready_.front());
    ready_.pop_front();
    if (completer_) completer_->Ran(statement);
    return statement;
  }

 private:
  void Take(platform::LineEditor::Input input) {
    // A waiting statement takes the line whatever words it holds: a typed \q or exit becomes part
    // of it and is not run as a command.
    if (pending_) {
      std::string statement = std::move(*pending_);
      pending_.reset();
      if (TrimSpace(input.text).empty()) return;  // a blank line drops the statement
      // The line feed keeps a line comment at the end of the earlier text from swallowing the new
      // line.
      statement += '\n';
      statement += input.text;
      Split(statement, true);
      return;
    }
    const std::string_view line = TrimSpace(input.text);
    if (continued_ && !line.empty() && !IsMetaCommand(line) &&
        BuiltinWordOf(line) == BuiltinWord::kNone) {
      Split(input.text, true);
    } else if (input.pasted) {
      Split(input.text, false);
    } else {
      // Recorded untrimmed, so a leading space still reaches Record and keeps the line out.
      history_.Record(input.text);
      ready_.push_back(std::move(input.text));
    }
  }

  // With `continued`, a last statement without its semicolon waits for more, and what is
  // only blanks and comments runs nothing.
  void Split(std::string_view text, bool continued) {
    std::vector<std::string> statements = SplitStatements(text);
    if (continued && !statements.empty()) {
      const TextEnd end = EndOf(statements.back());
      const bool closed =
          end.place == TextEnd::Place::kCode || end.place == TextEnd::Place::kLineComment;
      // For "SELECT 1; SELECT" the first statement is queued and the second goes to pending_. Text
      // that ends inside a block comment is not closed, so it waits for more even when it holds no
      // statement yet.
      if (end.empty && closed) {
        statements.pop_back();
      } else if (!end.terminated) {
        pending_ = std::move(statements.back());
        statements.pop_back();
      }
    }
    for (std::string& statement : statements) {
      history_.Record(TrimSpace(statement));
      ready_.push_back(std::move(statement));
    }
  }

  std::unique_ptr<platform::LineEditor> editor_;
  History history_;
  std::ostream& out_;
  std::unique_ptr<Completer> completer_;
  bool continued_ = false;
  std::deque<std::string> ready_;
  // The start of a statement that goes on over lines.
  std::optional<std::string> pending_;
};

}  // namespace

std::unique_ptr<LineSource> PlainLines(std::istream& in, std::ostream& out) {
  return std::make_unique<Plain>(in, out);
}

std::unique_ptr<LineSource> EditedLines(std::unique_ptr<platform::LineEditor> editor,
                                        std::optional<std::string> historyPath, std::ostream& out,
                                        std::ostream& warnings,
                                        std::unique_ptr<Completer> completer) {
  return std::make_unique<Edited>(std::move(editor), std::move(historyPath), out, warnings,
                                  std::move(completer));
}

}  // namespace qob::shell
