/*
 * Turns a text of scripted statements into answers registered with a FakeBackend. LoadAnswers
 * walks the lines and hands each one to ReadLine, which fills the current Block; the next
 * statement or the end of the text makes Finish file that block. The first error stops the
 * reading, and blocks filed before it stay in the backend.
 */
#include "tests/support/scripted_answers.h"

#include <charconv>
#include <optional>
#include <string>
#include <vector>

#include "absl/time/time.h"

namespace qob::testing {
namespace {

// The first word of `line` and the rest after one space.
std::pair<std::string_view, std::string_view> Word(std::string_view line) {
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return {line, {}};
  return {line.substr(0, space), line.substr(space + 1)};
}

// Gives at least one piece, since an empty text yields one empty piece. Empty pieces in the middle
// are kept: "1 |  | x" split at " | " gives "1", "" and "x", so the count of fields still matches
// the columns.
std::vector<std::string_view> Split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  for (;;) {
    const size_t end = text.find(separator);
    pieces.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + separator.size());
  }
}

std::vector<std::string_view> Fields(std::string_view text) { return Split(text, " | "); }

// The whole of `text` as a number.
template <class Number>
bool Read(std::string_view text, Number& number) {
  // from_chars stops at the first character that does not fit, so "12x" parses as 12 but leaves
  // stop short of end and is refused. A number out of range is refused through problem.
  const char* end = text.data() + text.size();
  const auto [stop, problem] = std::from_chars(text.data(), end, number);
  return problem == std::errc() && stop == end;
}

// NULL is checked before the type, so even a text column cannot hold the word NULL as a string. A
// known type whose text does not parse falls out of the chain to the error at the end; only
// unknown types take the text as it is.
sql::Result<sql::Value> ReadValue(std::string_view text, std::string_view type) {
  if (text == "NULL") return sql::Value(sql::Null{});
  if (type.starts_with("INT") || type.starts_with("UINT")) {
    // Unsigned columns are read as int64_t too, so a value above 9223372036854775807 is an error.
    int64_t number = 0;
    if (Read(text, number)) return sql::Value(number);
  } else if (type.starts_with("FLOAT")) {
    double number = 0;
    if (Read(text, number)) return sql::Value(number);
  } else if (type == "BOOL") {
    if (text == "true" || text == "false") return sql::Value(text == "true");
  } else if (type == "TIMESTAMP") {
    absl::Time time;
    std::string problem;
    if (absl::ParseTime("%Y-%m-%d %H:%M:%S", std::string(text), absl::UTCTimeZone(), &time,
                        &problem)) {
      return sql::Value(sql::Time{time, absl::UTCTimeZone()});
    }
  } else {
    return sql::Value(std::string(text));
  }
  return sql::Error("not a value of type " + std::string(type) + ": " + std::string(text));
}

// The block of one statement while it is read.
struct Block {
  enum class Kind { kExec, kQuery } kind = Kind::kExec;
  std::string statement;
  std::optional<ExecAnswer> exec;
  std::optional<Table> table;
  std::string endError;
  std::optional<std::string> error;
};

// Applies one line to the block. Which words are allowed depends on what came before: result needs
// an exec, columns a query, and row and end need the columns first.
sql::Error ReadLine(std::string_view line, std::optional<Block>& block) {
  const auto [word, rest] = Word(line);
  if (word == "exec" || word == "query") {
    // emplace discards the previous block, so Finish has to file that one beforehand.
    block.emplace();
    block->kind = word == "exec" ? Block::Kind::kExec : Block::Kind::kQuery;
    block->statement = rest;
    return {};
  }
  if (!block) return sql::Error("an answer before its statement");
  if (word == "error") {
    block->error = std::string(rest);
  } else if (word == "result" && block->kind == Block::Kind::kExec) {
    // "3 1" gives insert id 3 and one affected row. A second space between the numbers would make
    // an empty third piece and be refused.
    const std::vector<std::string_view> numbers = Split(rest, " ");
    ExecAnswer answer;
    if (numbers.size() != 2 || !Read(numbers[0], answer.insertId) ||
        !Read(numbers[1], answer.rowsAffected)) {
      return sql::Error("expected an insert id and a count of rows");
    }
    block->exec = answer;
  } else if (word == "columns" && block->kind == Block::Kind::kQuery) {
    Table table{{}, {}, {}};
    for (std::string_view column : Fields(rest)) {
      const auto [name, type] = Word(column);
      table.columns.emplace_back(name);
      table.types.emplace_back(type);
    }
    // Another columns line in the same block starts the table over and drops the rows read so far.
    block->table = std::move(table);
  } else if (word == "row" && block->table) {
    const std::vector<std::string_view> fields = Fields(rest);
    if (fields.size() != block->table->columns.size()) {
      return sql::Error("a row of " + std::to_string(fields.size()) + " values for " +
                        std::to_string(block->table->columns.size()) + " columns");
    }
    std::vector<sql::Value> row;
    for (size_t i = 0; i < fields.size(); ++i) {
      sql::Result<sql::Value> value = ReadValue(fields[i], block->table->types[i]);
      if (!value.ok()) return value.error();
      row.push_back(std::move(value).value());
    }
    block->table->rows.push_back(std::move(row));
  } else if (word == "end" && block->table) {
    block->endError = std::string(rest);
  } else {
    return sql::Error("not an answer here: " + std::string(word));
  }
  return {};
}

// Files the finished block and empties the optional, so that no block is filed twice. No block at
// all is fine: that is the case at the first statement and in a text without any.
sql::Error Finish(std::optional<Block>& block, FakeBackend& backend) {
  if (!block) return {};
  Block done = std::move(*block);
  block.reset();
  // An error outranks the other answers: a query with both columns and an error line fails as a
  // statement.
  if (done.error) {
    backend.AnswerError(std::move(done.statement), sql::Error(std::move(*done.error)));
  } else if (done.exec) {
    backend.AnswerExec(std::move(done.statement), *done.exec);
  } else if (done.table) {
    backend.AnswerQuery(std::move(done.statement), std::move(*done.table),
                        std::move(done.endError));
  } else {
    return sql::Error("no answer for the statement " + done.statement);
  }
  return {};
}

}  // namespace

sql::Error LoadAnswers(std::string_view text, FakeBackend& backend) {
  std::optional<Block> block;
  // Blank lines and comments count as well, so the number matches what an editor shows.
  int number = 0;
  for (std::string_view line : Split(text, "\n")) {
    ++number;
    if (line.ends_with('\r')) line.remove_suffix(1);
    const bool starts = line.starts_with("exec ") || line.starts_with("query ");
    sql::Error err;
    // A block without an answer is noticed only here, so its error carries the line of the next
    // statement; the message itself names the statement at fault.
    if (starts) err = Finish(block, backend);
    if (!err && !line.empty() && !line.starts_with('#')) err = ReadLine(line, block);
    if (err) return sql::Error("answers, line " + std::to_string(number) + ": " + err.message());
  }
  // The last block has no statement after it to trigger Finish.
  if (sql::Error err = Finish(block, backend)) return sql::Error("answers: " + err.message());
  return {};
}

}  // namespace qob::testing
