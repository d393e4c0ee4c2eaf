// Reading statements in the driver's dialect.

#include "server/dialect.h"
#include "server/database_commands.h"
#include "tests/support/in_process_server.h"
#include "tests/support/stub_client.h"

namespace qob::testing {
namespace {

using server::DatabaseCommand;
using server::ParseDatabaseCommand;
using server::RewriteForSqlite;

// Double-quoted text becomes a single-quoted string, a backticked name becomes a double-quoted
// one, and a bracketed list of bytes becomes a hex literal. Comments, single-quoted strings and
// anything left unclosed pass through unchanged.
TEST(Dialect, RewritesLiteralsAndNamesForSqlite) {
  // Escapes are undone before SQLite's quoting is applied: "O\'Reilly" is first O'Reilly, then
  // 'O''Reilly'. An unknown escape just loses its backslash, so \x gives x. Text with a NUL is
  // written as hex and cast to TEXT, because SQLite stops reading a statement at a NUL. In a byte
  // list 104 becomes 68, while 256 does not fit a byte and leaves the brackets as they were.
  struct Case {
    std::string in, out;
  } cases[] = {
      {R"(SELECT "plain")", R"(SELECT 'plain')"},
      {R"("O\'Reilly")", R"('O''Reilly')"},
      {R"("say \"hi\"")", R"('say "hi"')"},
      {R"("say ""hi""")", R"('say "hi"')"},
      {R"("")", R"('')"},
      {R"("back\\slash")", R"('back\slash')"},
      {R"("a\nb\rc\td\Ze\be")",
       "'a\nb\rc\td\x1A"
       "e\be'"},
      {R"("\x\%")", R"('x%')"},
      {R"("nul\0byte")", "CAST(X'6E756C0062797465' AS TEXT)"},
      {"\"caf\xC3\xA9\"", "'caf\xC3\xA9'"},
      {R"(`name`)", R"("name")"},
      {R"(`a"b`)", R"("a""b")"},
      {"`a``b`", R"("a`b")"},
      {R"('stays "as" it is')", R"('stays "as" it is')"},
      {R"('it''s "x"' "y")", R"('it''s "x"' 'y')"},
      {"-- \"comment\" `x`\nSELECT \"x\"", "-- \"comment\" `x`\nSELECT 'x'"},
      {R"(/* "c" */ "x" /* `d`)", R"(/* "c" */ 'x' /* `d`)"},
      {"[104 105]", "X'6869'"},
      {"[]", "X''"},
      {"[0  255 ]", "X'00FF'"},
      {"[256]", "[256]"},
      {"[my col]", "[my col]"},
      {"[1 2", "[1 2"},
      {R"(SELECT "unterminated)", R"(SELECT "unterminated)"},
      {"`open", "`open"},
      {R"(INSERT INTO t VALUES ("a", [1], 'b', `c`))",
       R"(INSERT INTO t VALUES ('a', X'01', 'b', "c"))"},
  };
  for (const Case& c : cases) EXPECT_EQ(RewriteForSqlite(c.in), c.out) << c.in;
}

TEST(Dialect, RecognisesDatabaseCommands) {
  using Kind = DatabaseCommand::Kind;
  // When isCommand is false the remaining fields are only fillers, since the loop moves on before
  // comparing them. A missing name or a second word after it is enough to make USE no command.
  struct Case {
    std::string statement;
    bool isCommand;
    Kind kind;
    std::string name;
    bool ifNotExists;
  } cases[] = {
      {"USE master", true, Kind::kUse, "master", false},
      {"  use `shop` ; ", true, Kind::kUse, "shop", false},
      {"CREATE DATABASE shop", true, Kind::kCreate, "shop", false},
      {"create database if not exists shop;", true, Kind::kCreate, "shop", true},
      {"USE", false, Kind::kUse, "", false},
      {"USE a b", false, Kind::kUse, "", false},
      {"SELECT * FROM use", false, Kind::kUse, "", false},
      {"CREATE TABLE shop (a INT)", false, Kind::kUse, "", false},
  };
  for (const Case& c : cases) {
    auto command = ParseDatabaseCommand(c.statement);
    ASSERT_EQ(command.has_value(), c.isCommand) << c.statement;
    if (!command) continue;
    EXPECT_EQ(command->kind, c.kind) << c.statement;
    EXPECT_EQ(command->name, c.name) << c.statement;
    EXPECT_EQ(command->ifNotExists, c.ifNotExists) << c.statement;
  }
}

// What the driver writes for a text argument: backslash escapes in double quotes.
std::string DriverTextLiteral(const std::string& text) {
  // For example, a"b becomes "a\"b". The server has to undo exactly these escapes for the round
  // trip below to hold.
  std::string literal = "\"";
  for (char c : text) {
    switch (c) {
      case '\0':
        // Written as a backslash and the digit 0, so the statement itself never contains a raw
        // NUL.
        literal += "\\0";
        break;
      case '\n':
        literal += "\\n";
        break;
      case '\r':
        literal += "\\r";
        break;
      case '\x1A':
        literal += "\\Z";
        break;
      case '"':
        literal += "\\\"";
        break;
      case '\'':
        literal += "\\'";
        break;
      case '\\':
        literal += "\\\\";
        break;
      default:
        // Everything else is copied byte by byte, which leaves multi-byte UTF-8 characters intact.
        literal += c;
    }
  }
  return literal + "\"";
}

TEST_F(InProcessServerTest, TextAndBytesRoundTripEveryByte) {
  // Statements travel as protobuf strings, so text is every ASCII byte plus multi-byte
  // characters; byte strings carry all 256 values.
  std::string text;
  // Starting at 0 brings in all seven characters that DriverTextLiteral escapes.
  for (int c = 0; c < 128; ++c) text += static_cast<char>(c);
  // One character each of two, three and four bytes.
  text += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
  std::string bytesLiteral = "[";
  std::string bytes;
  for (int b = 0; b < 256; ++b) {
    bytes += static_cast<char>(b);
    // Builds "[0 1 2 ... 255]", with a space before every number but the first.
    bytesLiteral += (b > 0 ? " " : "") + std::to_string(b);
  }
  bytesLiteral += "]";

  Client client(address());
  client.MustExec("CREATE TABLE t (s TEXT, b BLOB)");
  client.MustExec("INSERT INTO t VALUES (" + DriverTextLiteral(text) + ", " + bytesLiteral + ")");
  // The literal is used twice, once to store the text and once to find it, so a row comes back
  // only if both were read alike.
  QueryResult result = client.Query("SELECT s, b, length(CAST(s AS BLOB)) FROM t WHERE s = " +
                                    DriverTextLiteral(text));
  ASSERT_TRUE(result.status.ok()) << result.status.error_message();
  ASSERT_EQ(result.rows().size(), 1u);
  const odbc::v1::row& row = *result.rows()[0];
  EXPECT_EQ(row.columns(0), text);
  EXPECT_EQ(row.columns(1), bytes);
  // The text contains a NUL, but its column must still be reported as text.
  EXPECT_EQ(result.responses[0].resp_schema().column_type(0), odbc::v1::STRING);
}

}  // namespace
}  // namespace qob::testing
