// What Tab completes, against a catalog that answers from a table and counts its calls.

#include "shell/completion.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "shell/help_text.h"
#include "shell/meta_commands.h"
#include "tests/support/scratch_dir.h"

namespace qob::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The function from Query captures `this`, so a Catalog has to outlive the Completer that was
// given it; the tests declare it first for that reason.
class Catalog {
 public:
  // The keys are matched as whole statements, backquotes included, so they also pin the exact text
  // the completer sends. A table without an entry, such as item_tags, counts as one whose columns
  // could not be fetched.
  std::map<std::string, std::vector<std::string>> answers = {
      {"SHOW TABLES", {"items", "item_tags", "orders"}},
      {"SHOW DATABASES", {"master", "market"}},
      {"SHOW COLUMNS FROM `items`", {"id", "name", "price", "naïve"}},
      {"SHOW COLUMNS FROM `orders`", {"id", "item_id", "quantity"}},
  };
  std::vector<std::string> asked;

  shell::CatalogQuery Query() {
    return [this](const std::string& statement, sql::Context::Clock::time_point /*deadline*/)
               -> std::optional<std::vector<std::string>> {
      // Recorded before the lookup, so questions that get no answer are counted too.
      asked.push_back(statement);
      const auto answer = answers.find(statement);
      if (answer == answers.end()) return std::nullopt;
      return answer->second;
    };
  }
};

// Holds the parts of a completion that the tests compare, in an order that lets a table row spell
// them out in braces.
struct Done {
  size_t erase;
  std::string insert;
  std::vector<std::string> choices;
};

// The completer takes the earlier lines first; here they come last, so that most calls can leave
// them out.
Done Complete(shell::Completer& completer, std::string_view before, std::string_view after = "",
              std::string_view earlier = "") {
  platform::LineEditor::Completion done = completer.Complete(earlier, before, after);
  return {done.erase, done.insert, done.choices};
}

TEST(Completer, CompletesKeywordsNamesAndMetaCommandsByWhereTheCursorIs) {
  struct Case {
    std::string before;
    std::string after;
    std::string earlier;
    // `erase` is how much before the cursor is replaced, counted in characters and not bytes:
    // "naï" is 3 although it takes 4 bytes in UTF-8. A single match is inserted whole with a space
    // after it, unless the text after the cursor already begins with one, as in the "qu" case.
    // Several matches insert what they share, so "it" becomes "item". When that adds nothing,
    // erase is 0 and the choices are listed.
    Done done;
  };
  // clang-format off
  const Case cases[] = {
      // Keywords in the case they are begun in.
      {"sel", "", "", {3, "select ", {}}},
      {"SEL", "", "", {3, "SELECT ", {}}},
      {"select * fr", "", "", {2, "from ", {}}},
      // After FROM, only tables; what several share, then the list.
      {"select * from it", "", "", {2, "item", {}}},
      {"select * from item", "", "", {0, "", {"item_tags", "items"}}},
      {"select * from ORD", "", "", {3, "orders ", {}}},
      // Columns of the tables the statement names, before or after the cursor, and of a
      // table named before the dot.
      {"select * from items where pri", "", "", {0, "", {"price", "primary"}}},
      {"select * from items where pric", "", "", {4, "price ", {}}},
      {"select qu", " from orders", "", {2, "quantity", {}}},
      {"select items.na", "", "", {0, "", {"name", "naïve"}}},
      {"select orders.item", "", "", {4, "item_id ", {}}},
      {"select `pri", "", "from items", {3, "price` ", {}}},
      {"where naï", "", "select * from items", {3, "naïve ", {}}},
      // Databases after USE.
      {"use ma", "", "", {0, "", {"market", "master"}}},
      {"use mark", "", "", {4, "market ", {}}},
      // Inside a quoted text or a comment, a tab.
      {"select 'a", "", "", {0, "\t", {}}},
      {"b", "", "select \"a", {0, "\t", {}}},
      {"select 1 -- x", "", "", {0, "\t", {}}},
      // Meta-commands.
      {"\\ti", "", "", {3, "\\timing ", {}}},
      {"  \\f", "", "", {2, "\\format ", {}}},
      {"\\x o", "", "", {0, "", {}}},
      // Nothing fits.
      {"select zz", "", "", {0, "", {}}},
  };
  // clang-format on
  Catalog catalog;
  // One completer runs through all the cases, so answers it remembers carry over from one to the
  // next. That is harmless here because the catalog does not change.
  shell::Completer completer(catalog.Query());
  for (const Case& c : cases) {
    const Done done = Complete(completer, c.before, c.after, c.earlier);
    EXPECT_EQ(done.erase, c.done.erase) << c.before;
    EXPECT_EQ(done.insert, c.done.insert) << c.before;
    EXPECT_EQ(done.choices, c.done.choices) << c.before;
  }
}

TEST(Completer, AsksTheCatalogOnceUntilAStatementMayHaveChangedIt) {
  Catalog catalog;
  shell::Completer completer(catalog.Query());
  Complete(completer, "select * from items where na");
  Complete(completer, "select * from items where pr");
  // Two completions led to just two questions: the second used the remembered tables and columns.
  EXPECT_THAT(catalog.asked, ElementsAre("SHOW TABLES", "SHOW COLUMNS FROM `items`"));

  completer.Ran("select * from items");
  completer.Ran("insert into items values (1)");
  Complete(completer, "select * from it");
  // Reading and inserting rows cannot change table or column names, so the remembered answers are
  // still used and the count stays at 2.
  EXPECT_EQ(catalog.asked.size(), 2U);

  // The new answer is in place before Ran discards the old one. The statement's leading spaces and
  // lower case must not hide it.
  catalog.answers["SHOW TABLES"].push_back("stock");
  completer.Ran("  create table stock (id INTEGER);");
  EXPECT_EQ(Complete(completer, "select * from st").insert, "stock ");
  // Only the table list is asked for again, as a name after FROM needs no columns.
  EXPECT_EQ(catalog.asked.size(), 3U);
  // Each of these four makes the next completion ask once more, so the count goes from 3 to 7. An
  // included file counts because it may hold any statement.
  for (std::string_view changing : {"DROP table x", "alter table x add y", "USE market", "\\i f"}) {
    completer.Ran(changing);
    Complete(completer, "select * from st");
  }
  EXPECT_EQ(catalog.asked.size(), 7U);

  // A catalog that did not answer is asked again at the next Tab.
  Catalog silent;
  // With no entries left, every question returns nullopt, which must not be remembered as an empty
  // list.
  silent.answers.clear();
  shell::Completer waiting(silent.Query());
  EXPECT_THAT(Complete(waiting, "select * from it").choices, IsEmpty());
  Complete(waiting, "select * from it");
  EXPECT_EQ(silent.asked.size(), 2U);
}

TEST(Completer, CompletesFileNamesAfterIncludeAndOutput) {
  ScratchDir dir;
  // Each stream is a temporary that closes at the end of its statement, so the files exist before
  // the completer looks.
  std::ofstream(dir.path() / "setup.sql") << "select 1\n";
  std::ofstream(dir.path() / "seed.sql") << "select 2\n";
  std::ofstream(dir.path() / ".hidden.sql") << "";
  std::filesystem::create_directory(dir.path() / "scripts");
  const std::string base = dir.path().string() + "/";

  Catalog catalog;
  shell::Completer completer(catalog.Query());
  EXPECT_EQ(Complete(completer, "\\i " + base + "setu").insert, "setup.sql ");
  // A directory ends in a slash and no space, so that typing can go on into it, whereas a file
  // name is finished with a space.
  EXPECT_EQ(Complete(completer, "\\o " + base + "sc").insert, "scripts/");
  const Done listed = Complete(completer, "\\i " + base + "se");
  // "se" is all that the two names share, so nothing is inserted. The choices are sorted and shown
  // without the directory.
  EXPECT_EQ(listed.choices, (std::vector<std::string>{"seed.sql", "setup.sql"}));
  EXPECT_EQ(Complete(completer, "\\i " + base + ".h").insert, ".hidden.sql ");
  // File names come from the file system, so none of these completions may put a question to the
  // database.
  EXPECT_THAT(catalog.asked, IsEmpty());
}

TEST(MetaCommandNames, AreTheCommandsThatRunAndThatTheHelpLists) {
  // The list and the help text are checked against each other in both directions: a name missing
  // from the help fails in the first loop, an undocumented extra in the help in the second.
  const std::string help = shell::HelpText();
  for (std::string_view name : shell::MetaCommandNames()) {
    EXPECT_NE(help.find("  " + std::string(name)), std::string::npos) << name;
  }
  // Every backslash word at the start of a help entry is a name.
  for (size_t at = help.find("\n  \\"); at != std::string::npos; at = help.find("\n  \\", at + 1)) {
    // Skips the line break and two spaces, which leaves `start` on the backslash; the word runs to
    // the next space or bracket.
    const size_t start = at + 3;
    const std::string word = help.substr(start, help.find_first_of(" [", start) - start);
    const std::vector<std::string_view> names = shell::MetaCommandNames();
    EXPECT_NE(std::find(names.begin(), names.end(), word), names.end()) << word;
  }
}

}  // namespace
}  // namespace qob::testing
