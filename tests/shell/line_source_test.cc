// Lines typed at a terminal as the command loop receives them: pasted blocks, and
// statements that go on over lines, from a scripted editor.

#include "shell/line_source.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <deque>
#include <sstream>

namespace qob::testing {
namespace {

using Input = platform::LineEditor::Input;
using Kind = Input::Kind;
using ::testing::ElementsAreArray;

// Plays its inputs in order, then the end; keeps the prompt each read was shown with.
class ScriptedEditor final : public platform::LineEditor {
 public:
  // The prompts vector belongs to the caller and is held by reference, so the test can still read
  // it while the editor itself is owned by the line source. It has to outlive the editor.
  ScriptedEditor(std::deque<Input> inputs, std::vector<std::string>& prompts)
      : inputs_(std::move(inputs)), prompts_(prompts) {}
  Input Read() override {
    // The prompt is recorded before the check for an empty script, so the read that meets the end
    // leaves one too. That is why an expected prompt list is one longer than its inputs: two typed
    // lines give three prompts.
    prompts_.push_back(prompt_);
    if (inputs_.empty()) return {Kind::kEnd, ""};
    Input input = std::move(inputs_.front());
    inputs_.pop_front();
    return input;
  }
  void SetPrompt(std::string prompt) override { prompt_ = std::move(prompt); }
  void AddHistory(std::string_view /*entry*/) override {}
  void SetCompleter(Completer /*complete*/) override {}

 private:
  std::deque<Input> inputs_;
  std::vector<std::string>& prompts_;
  std::string prompt_;
};

Input Typed(std::string text) { return {Kind::kLine, std::move(text)}; }
// A paste arrives as one input with its line feeds inside the text; only the third field tells it
// from a typed line.
Input Pasted(std::string text) { return {Kind::kLine, std::move(text), true}; }
const Input kCtrlC = {Kind::kInterrupt, ""};

struct Read {
  std::vector<std::string> lines;    // what the loop got, in order
  std::vector<std::string> prompts;  // what each read showed
};

// Pulls lines from the source until it reports the end, which the editor does once its script is
// used up. The mode is set before the first read, so it holds for the whole script.
Read ReadAll(std::deque<Input> inputs, bool continued) {
  Read read;
  std::ostringstream out;
  std::ostringstream warnings;
  const std::unique_ptr<shell::LineSource> source =
      shell::EditedLines(std::make_unique<ScriptedEditor>(std::move(inputs), read.prompts),
                         std::nullopt, out, warnings);
  source->ContinueStatements(continued);
  while (std::optional<std::string> line = source->Next()) read.lines.push_back(*line);
  return read;
}

constexpr std::string_view kGoOn = shell::kContinuationPrompt;
constexpr std::string_view kFirst = shell::kPrompt;

TEST(EditedLines, StatementsGoOnOverLinesUpToTheirSemicolonWhenAsked) {
  struct Case {
    std::string what;
    std::deque<Input> inputs;
    std::vector<std::string> lines;
    std::vector<std::string_view> prompts;
  };
  // In the case "select 1; select 2" then ";", the first statement comes out at once and " select
  // 2" is kept with its leading space. The next line is joined to it by a line feed, giving "
  // select 2\n;". The continuation prompt shows only while such a rest is held.
  const Case cases[] = {
      {"two lines, one statement",
       {Typed("select id,"), Typed("  name from t;")},
       {"select id,\n  name from t;"},
       {kFirst, kGoOn, kFirst}},
      {"a blank line drops what was typed",
       {Typed("delete from t"), Typed("  "), Typed("select 2;")},
       {"select 2;"},
       {kFirst, kGoOn, kFirst, kFirst}},
      {"Ctrl-C drops it too",
       {Typed("delete from t"), kCtrlC, Typed("select 2;")},
       {"select 2;"},
       {kFirst, kGoOn, kFirst, kFirst}},
      {"a line runs the statements it ends; the rest goes on",
       {Typed("select 1; select 2"), Typed(";")},
       {"select 1;", " select 2\n;"},
       {kFirst, kGoOn, kFirst}},
      {"semicolons in quotes, backquotes and comments end nothing",
       {Typed("select 'a;"), Typed("b', `c;d` -- e;"), Typed("/* ; */ ;")},
       {"select 'a;\nb', `c;d` -- e;\n/* ; */ ;"},
       {kFirst, kGoOn, kGoOn, kFirst}},
      {"a comment after the semicolon waits for nothing",
       {Typed("select 1; -- done"), Typed("-- alone"), Typed("select 2;")},
       {"select 1;", "select 2;"},
       {kFirst, kFirst, kFirst, kFirst}},
      {"meta-commands and words run at once",
       {Typed("\\x on"), Typed(" exit ")},
       {"\\x on", " exit "},
       {kFirst, kFirst, kFirst}},
      {"a paste runs its complete statements, the rest goes on",
       {Pasted("insert into t values (1);\nselect *"), Typed("from t;")},
       {"insert into t values (1);", "\nselect *\nfrom t;"},
       {kFirst, kGoOn, kFirst}},
  };
  for (const Case& c : cases) {
    const Read read = ReadAll(c.inputs, true);
    EXPECT_THAT(read.lines, ElementsAreArray(c.lines)) << c.what;
    EXPECT_THAT(read.prompts, ElementsAreArray(c.prompts)) << c.what;
  }
}

// Without continuing, a typed line passes through whole, even with two statements in it or none
// finished. A paste is still cut after its semicolon, and the rest comes out as a line of its own
// although nothing ends it. The two pasted pieces cost one read, so three inputs and the end make
// four prompts.
TEST(EditedLines, WithoutContinuingALineIsAStatementAndAPasteIsSplit) {
  const Read read = ReadAll({Typed("select id,"), Typed("select 1; select 2"),
                             Pasted("delete from t\nwhere id = 1;\nselect count(*)\nfrom t")},
                            false);
  EXPECT_THAT(read.lines,
              ElementsAreArray({"select id,", "select 1; select 2", "delete from t\nwhere id = 1;",
                                "\nselect count(*)\nfrom t"}));
  EXPECT_THAT(read.prompts, ElementsAreArray({kFirst, kFirst, kFirst, kFirst}));
}

}  // namespace
}  // namespace qob::testing
