#include "shell/line_source.h"

#include <deque>

#include "shell/statement_splitter.h"
#include "shell/trim.h"

namespace qob::shell {
namespace {

class Plain final : public LineSource {
 public:
  Plain(std::istream& in, std::ostream& out) : in_(in), out_(out) {}

  std::optional<std::string> Next() override {
    out_ << "qob>" << std::flush;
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
  Edited(std::unique_ptr<platform::LineEditor> editor, std::optional<std::string> historyPath,
         std::ostream& out, std::ostream& warnings)
      : editor_(std::move(editor)),
        history_(*editor_, std::move(historyPath), warnings),
        out_(out) {}

  std::optional<std::string> Next() override {
    while (pasted_.empty()) {
      // The editor writes to the terminal itself: what the loop wrote goes first.
      out_ << std::flush;
      platform::LineEditor::Input input = editor_->Read();
      switch (input.kind) {
        case platform::LineEditor::Input::Kind::kLine:
          history_.Record(input.text);
          return std::move(input.text);
        case platform::LineEditor::Input::Kind::kPaste:
          for (std::string& statement : SplitStatements(input.text)) {
            history_.Record(TrimSpace(statement));
            pasted_.push_back(std::move(statement));
          }
          break;
        case platform::LineEditor::Input::Kind::kInterrupt:
          out_ << '\n';
          break;
        case platform::LineEditor::Input::Kind::kEnd:
          return std::nullopt;
      }
    }
    std::string statement = std::move(pasted_.front());
    pasted_.pop_front();
    return statement;
  }

 private:
  std::unique_ptr<platform::LineEditor> editor_;
  History history_;
  std::ostream& out_;
  std::deque<std::string> pasted_;
};

}  // namespace

std::unique_ptr<LineSource> PlainLines(std::istream& in, std::ostream& out) {
  return std::make_unique<Plain>(in, out);
}

std::unique_ptr<LineSource> EditedLines(std::unique_ptr<platform::LineEditor> editor,
                                        std::optional<std::string> historyPath, std::ostream& out,
                                        std::ostream& warnings) {
  return std::make_unique<Edited>(std::move(editor), std::move(historyPath), out, warnings);
}

}  // namespace qob::shell
