/*
 * Works out what one Tab inserts or lists. Complete first sorts the cursor's place: a meta-command
 * leads to command or file names, quoted text and comments to a plain tab, and the rest to Sql,
 * which gathers candidates by the word before the cursor and what precedes it. Most paths end in
 * Offer, which turns candidates into a replacement or a list. Catalog names are fetched when first
 * needed and kept in the Completer until Ran sees a statement that may change them. One deadline,
 * set at the start of Complete, is passed down to every lookup.
 */
#include "shell/completion.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/paths.h"
#include "platform/private_data.h"
#include "platform/utf8.h"
#include "shell/meta_commands.h"
#include "shell/statement_splitter.h"
#include "shell/trim.h"

namespace qob::shell {
namespace {

using Completion = platform::LineEditor::Completion;

// The words of the SQL that qob-server reads, with its catalog statements and the
// column types it knows.
constexpr std::string_view kKeywords[] = {
    "ADD",     "ALL",         "ALTER",   "AND",      "AS",        "ASC",     "AUTOINCREMENT",
    "AVG",     "BEGIN",       "BETWEEN", "BIGINT",   "BLOB",      "BOOL",    "BY",
    "CASE",    "CAST",        "CHECK",   "COALESCE", "COLUMN",    "COLUMNS", "COMMIT",
    "COUNT",   "CREATE",      "CROSS",   "DATABASE", "DATABASES", "DATE",    "DATETIME",
    "DEFAULT", "DELETE",      "DESC",    "DESCRIBE", "DISTINCT",  "DOUBLE",  "DROP",
    "ELSE",    "END",         "EXCEPT",  "EXISTS",   "EXPLAIN",   "FALSE",   "FLOAT32",
    "FLOAT64", "FOREIGN",     "FROM",    "GROUP",    "HAVING",    "IF",      "IN",
    "INDEX",   "INNER",       "INSERT",  "INT16",    "INT32",     "INT64",   "INT8",
    "INTEGER", "INTERSECT",   "INTO",    "IS",       "JOIN",      "KEY",     "LEFT",
    "LIKE",    "LIMIT",       "MAX",     "MIN",      "NOT",       "NULL",    "OFFSET",
    "ON",      "OR",          "ORDER",   "OUTER",    "PRIMARY",   "REAL",    "REFERENCES",
    "RENAME",  "REPLACE",     "RIGHT",   "ROLLBACK", "SELECT",    "SET",     "SHOW",
    "SUM",     "TABLE",       "TABLES",  "TEXT",     "THEN",      "TIME",    "TIMESTAMP",
    "TO",      "TRANSACTION", "TRUE",    "UINT16",   "UINT32",    "UINT64",  "UINT8",
    "UNION",   "UNIQUE",      "UPDATE",  "USE",      "USING",     "UUID",    "VALUES",
    "VARCHAR", "VIEW",        "WHEN",    "WHERE",    "WITH",
};

// Columns are looked up for at most this many tables a statement names.
constexpr size_t kTablesLookedUp = 8;
// A directory is read up to this many entries for one Tab.
constexpr size_t kEntriesRead = 10000;

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only ASCII letters fold; other bytes, such as those of an accented letter, must be equal.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

bool StartsIgnoringCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && SameIgnoringCase(text.substr(0, prefix.size()), prefix);
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Letters, digits, _ and $, and whatever is not ASCII: the characters of an unquoted name.
bool IsNameCharacter(char c) {
  // Where char is signed, the bytes of a non-ASCII character are negative and would fail the test
  // against 0x80 without this cast.
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_' || c == '$';
}

// The name characters (and dots, for table.column) that end `text`.
std::string_view WordAtEnd(std::string_view text) {
  // Going back byte by byte cannot split a UTF-8 character, since every byte of a non-ASCII one
  // counts as a name character.
  size_t start = text.size();
  while (start > 0 && (IsNameCharacter(text[start - 1]) || text[start - 1] == '.')) --start;
  return text.substr(start);
}

// The word before the one being completed, upper-cased when it is ASCII.
std::string PreviousWord(std::string_view text) {
  // For "select * from us" this drops "us", then the blank, and yields "FROM". After punctuation
  // the result is empty: "from a, b" stops at the comma.
  text.remove_suffix(WordAtEnd(text).size());
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  std::string word(WordAtEnd(text));
  for (char& c : word) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return word;
}

// The unquoted and backquoted names of `text`.
std::vector<std::string_view> NamesIn(std::string_view text) {
  // The views point into `text`, which must outlive them.
  std::vector<std::string_view> names;
  for (size_t at = 0; at < text.size();) {
    if (text[at] == '`') {
      const size_t close = text.find('`', at + 1);
      // A backquote that is never closed ends the search; the names found before it are still
      // returned.
      if (close == std::string_view::npos) break;
      names.push_back(text.substr(at + 1, close - at - 1));
      at = close + 1;
    } else if (IsNameCharacter(text[at])) {
      const size_t start = at;
      while (at < text.size() && IsNameCharacter(text[at])) ++at;
      names.push_back(text.substr(start, at - start));
    } else {
      ++at;
    }
  }
  return names;
}

// The longest start that all `choices` share, ignoring ASCII case, cut at a character.
std::string_view SharedStart(const std::vector<std::string>& choices) {
  // `choices` must not be empty, and the result points into its first element, whose spelling it
  // keeps. Bytes are compared, so two characters that differ only in their last byte would leave
  // half a character; the final loop trims that off.
  std::string_view shared = choices.front();
  for (const std::string& choice : choices) {
    size_t length = 0;
    while (length < shared.size() && length < choice.size() &&
           AsciiLower(shared[length]) == AsciiLower(choice[length])) {
      ++length;
    }
    shared = shared.substr(0, length);
  }
  while (!platform::IsUtf8(shared)) shared.remove_suffix(1);
  return shared;
}

// Completes `prefix` to one of `candidates` (those that start with it), to what they
// share, or lists them.
Completion Offer(std::string_view prefix, std::vector<std::string> candidates,
                 std::string_view closing) {
  // Sorting brings equal names together, which std::unique needs: a column found in two tables is
  // then offered once.
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  if (candidates.empty()) return {};
  const size_t typed = platform::Utf8Width(prefix);
  // The typed prefix is replaced, not just extended, so the candidate's own spelling wins: "us"
  // becomes "Users" if that is the table's name.
  if (candidates.size() == 1) return {typed, candidates.front() + std::string(closing), {}};
  const std::string_view shared = SharedStart(candidates);
  // With only keywords matching, "DATAB" grows to "DATABASE", the start shared with "DATABASES".
  // "INT" is already all that INT8, INTO and the others share, so nothing would be added and the
  // candidates are listed instead.
  if (shared.size() > prefix.size()) return {typed, std::string(shared), {}};
  return {0, "", std::move(candidates)};
}

void AddMatching(std::vector<std::string>& candidates, const std::vector<std::string>* names,
                 std::string_view prefix) {
  // Null means that the catalog gave no answer; the candidates from other sources still stand.
  if (names == nullptr) return;
  for (const std::string& name : *names) {
    if (StartsIgnoringCase(name, prefix)) candidates.push_back(name);
  }
}

// File names for \i and \o: `typed` is the argument up to the cursor.
Completion FileNames(std::string_view typed) {
  const size_t slash = typed.rfind('/');
  // Only the part after the last slash is replaced. For "~/qu" the directory "~/" is expanded for
  // reading but stays on the line as typed, and "qu" is the part to complete.
  const std::string_view directory =
      slash == std::string_view::npos ? std::string_view() : typed.substr(0, slash + 1);
  const std::string_view base = typed.substr(directory.size());
  const std::string where = directory.empty() ? std::string(".") : platform::ExpandHome(directory);
  const platform::Result<std::filesystem::path> path = platform::FileSystemPath(where);
  if (!path.ok()) return {};
  std::error_code failed;
  // With the error code, a directory that is missing or cannot be opened gives no completion
  // instead of an exception.
  std::filesystem::directory_iterator entries(*path, failed);
  if (failed) return {};
  std::vector<std::string> candidates;
  size_t read = 0;
  for (const std::filesystem::directory_entry& entry : entries) {
    if (++read > kEntriesRead) break;
    std::string name = entry.path().filename().string();
    // Hidden files are offered only once the typed name itself starts with a dot.
    if (!name.starts_with(base) || (name.starts_with('.') && !base.starts_with('.'))) continue;
    if (entry.is_directory(failed)) name += '/';
    candidates.push_back(std::move(name));
  }
  // Names are told apart by case here: what is shared is what all start with exactly.
  std::sort(candidates.begin(), candidates.end());
  // A single match is settled here because its ending varies: a file gets a space, while a
  // directory ends in its slash so that the path can go on.
  if (candidates.size() == 1) {
    const std::string& only = candidates.front();
    return {platform::Utf8Width(base), only + (only.ends_with('/') ? "" : " "), {}};
  }
  return Offer(base, std::move(candidates), "");
}

}  // namespace

CatalogQuery CatalogOf(sql::DB& db) {
  return
      [&db](const std::string& statement,
            sql::Context::Clock::time_point deadline) -> std::optional<std::vector<std::string>> {
        // The deadline bounds the whole exchange, and each way out below calls `cancel` once the
        // context is no longer needed.
        auto [context, cancel] = sql::WithDeadline(sql::Context::Background(), deadline);
        sql::Result<sql::Rows> rows = db.Query(context, statement);
        if (!rows.ok()) {
          cancel();
          return std::nullopt;
        }
        const sql::Result<std::vector<std::string>> columns = rows->Columns();
        if (!columns.ok() || columns->empty()) {
          cancel();
          return std::nullopt;
        }
        // A row is scanned whole, so each column gets a target although only the first one's value
        // is kept.
        std::vector<std::optional<std::string>> values(columns->size());
        std::vector<sql::ScanTarget> targets;
        targets.reserve(values.size());
        for (std::optional<std::string>& value : values) targets.emplace_back(&value);
        std::vector<std::string> names;
        while (rows->Next()) {
          // A row that cannot be scanned is skipped, as is a NULL name below; neither spoils the
          // rest of the list.
          if (rows->Scan(targets)) continue;
          if (values.front()) names.push_back(std::move(*values.front()));
        }
        // When the rows ended in an error the list may be cut short. It is then dropped, as
        // Fetched would otherwise keep it as the full set of names.
        const bool complete = !rows->Err();
        (void)rows->Close();
        cancel();
        if (!complete) return std::nullopt;
        return names;
      };
}

Completer::Completer(CatalogQuery catalog, std::chrono::milliseconds patience)
    : catalog_(std::move(catalog)), patience_(patience) {}

void Completer::Ran(std::string_view statement) {
  statement = TrimSpace(statement);
  // The first word ends at a blank, "(" or ";", so "DROP;" still counts; without any of these it
  // is the whole statement.
  std::string_view word = statement.substr(0, statement.find_first_of(" \t\r\n(;"));
  if (word == "\\i" || SameIgnoringCase(word, "CREATE") || SameIgnoringCase(word, "DROP") ||
      SameIgnoringCase(word, "ALTER") || SameIgnoringCase(word, "USE")) {
    // The pointers that Fetched has returned lead into these three members and must not be used
    // after this.
    tables_.reset();
    databases_.reset();
    columns_.clear();
  }
}

const std::vector<std::string>* Completer::Fetched(std::optional<std::vector<std::string>>& names,
                                                   const std::string& statement,
                                                   Deadline deadline) {
  // A failed query leaves `names` empty, so a later call asks again, while an empty list counts as
  // known and is kept. Once the deadline has passed, names already held are still returned but no
  // new query starts.
  if (!names && sql::Context::Clock::now() < deadline) names = catalog_(statement, deadline);
  return names ? &*names : nullptr;
}

const std::vector<std::string>* Completer::Tables(Deadline deadline) {
  return Fetched(tables_, "SHOW TABLES", deadline);
}

const std::vector<std::string>* Completer::Databases(Deadline deadline) {
  return Fetched(databases_, "SHOW DATABASES", deadline);
}

const std::vector<std::string>* Completer::Columns(const std::string& table, Deadline deadline) {
  // The name is put between backquotes below, and a backquote inside it would end the quoting
  // early.
  if (table.find('`') != std::string::npos) return nullptr;
  // Indexing creates an empty slot for a new table, which Fetched fills. Adding entries to a
  // std::map does not move the others, so pointers from earlier calls stay good.
  return Fetched(columns_[table], "SHOW COLUMNS FROM `" + table + "`", deadline);
}

Completion Completer::Complete(std::string_view earlier, std::string_view before,
                               std::string_view after) {
  // Set once for all lookups of this Tab: the table list and the column lists share the one
  // allowance rather than getting one each.
  const Deadline deadline = sql::Context::Clock::now() + patience_;
  const std::string_view line = TrimSpace(before);
  if (earlier.empty() && IsMetaCommand(line)) {
    const size_t nameEnd = line.find_first_of(" \t");
    if (nameEnd == std::string_view::npos) {
      std::vector<std::string> names;
      for (std::string_view name : MetaCommandNames()) {
        if (name.starts_with(line)) names.emplace_back(name);
      }
      return Offer(line, std::move(names), " ");
    }
    const std::string_view name = line.substr(0, nameEnd);
    if (name != "\\i" && name != "\\o") return {};
    // Cut from `before`, not from the trimmed line, so that blanks at the cursor stay part of the
    // file name: "\i my " looks for names that start with "my ".
    std::string_view argument = before.substr(before.find(name) + name.size());
    while (!argument.empty() && IsBlank(argument.front())) argument.remove_prefix(1);
    return FileNames(argument);
  }

  std::string statement(earlier);
  // The line feed keeps the lines apart, so a line comment in an earlier line does not swallow
  // this one.
  if (!statement.empty()) statement += '\n';
  statement += before;
  const TextEnd end = EndOf(statement);
  // An open backquote is not among these places, because Sql completes the name inside it.
  if (end.place == TextEnd::Place::kQuoted || end.place == TextEnd::Place::kLineComment ||
      end.place == TextEnd::Place::kBlockComment) {
    return {0, "\t", {}};
  }
  return Sql(statement, before, after, deadline);
}

Completion Completer::Sql(std::string_view statement, std::string_view before,
                          std::string_view after, Deadline deadline) {
  const TextEnd end = EndOf(statement);
  // The space after a finished name is added only at the end of the line; in the middle of one,
  // the text that follows is left to do the separating.
  const std::string closing = after.empty() ? " " : "";

  // The tables that the whole statement names, as the catalog spells them.
  std::vector<std::string> named;
  // Fills `named` on request, so that the paths that need no columns skip the work.
  const auto findNamed = [&]() {
    const std::vector<std::string>* tables = Tables(deadline);
    if (tables == nullptr) return;
    // The text after the cursor counts too: with the cursor behind "na" in "SELECT na FROM users",
    // the columns of users are found. Words that are not tables drop out in the comparison with
    // the catalog.
    std::string text(statement);
    text += after;
    for (std::string_view name : NamesIn(text)) {
      for (const std::string& table : *tables) {
        if (SameIgnoringCase(name, table) &&
            std::find(named.begin(), named.end(), table) == named.end() &&
            named.size() < kTablesLookedUp) {
          named.push_back(table);
        }
      }
    }
  };

  if (end.place == TextEnd::Place::kBackquoted) {
    // If the backquote was opened on an earlier line, rfind gives npos, and npos + 1 wraps to 0,
    // which makes all of `before` the prefix.
    const std::string_view prefix = before.substr(before.rfind('`') + 1);
    std::vector<std::string> candidates;
    AddMatching(candidates, Tables(deadline), prefix);
    findNamed();
    for (const std::string& table : named)
      AddMatching(candidates, Columns(table, deadline), prefix);
    return Offer(prefix, std::move(candidates), "`" + closing);
  }

  const std::string_view word = WordAtEnd(before);
  const size_t dot = word.rfind('.');
  if (dot != std::string_view::npos) {
    // table.column
    const std::string_view qualifier = WordAtEnd(word.substr(0, dot));
    // For "users.na" only "na" is replaced; "users." stays as typed.
    const std::string_view prefix = word.substr(dot + 1);
    const std::vector<std::string>* tables = Tables(deadline);
    if (tables == nullptr) return {};
    std::vector<std::string> candidates;
    for (const std::string& table : *tables) {
      if (SameIgnoringCase(table, qualifier))
        AddMatching(candidates, Columns(table, deadline), prefix);
    }
    return Offer(prefix, std::move(candidates), closing);
  }

  // Taken from the whole statement, so a FROM that ends the line above still counts.
  const std::string previous = PreviousWord(statement);
  std::vector<std::string> candidates;
  if (previous == "USE" || previous == "DATABASE") {
    AddMatching(candidates, Databases(deadline), word);
    return Offer(word, std::move(candidates), closing);
  }
  // After FROM, JOIN and the like, tables are the only candidates; elsewhere columns and keywords
  // join them.
  AddMatching(candidates, Tables(deadline), word);
  if (previous == "FROM" || previous == "JOIN" || previous == "INTO" || previous == "UPDATE" ||
      previous == "TABLE" || previous == "DESCRIBE") {
    return Offer(word, std::move(candidates), closing);
  }
  findNamed();
  for (const std::string& table : named) AddMatching(candidates, Columns(table, deadline), word);
  // Every keyword for an empty word would bury the names.
  if (!word.empty()) {
    // One lower-case letter is enough to offer keywords in lower case: "Sel" gives "select", "SEL"
    // gives "SELECT".
    const bool lower =
        std::any_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    for (std::string_view keyword : kKeywords) {
      if (!StartsIgnoringCase(keyword, word)) continue;
      std::string shown(keyword);
      if (lower) {
        for (char& c : shown) c = AsciiLower(c);
      }
      candidates.push_back(std::move(shown));
    }
  }
  return Offer(word, std::move(candidates), closing);
}

}  // namespace qob::shell
