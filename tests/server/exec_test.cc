// Statements through Exec: counts, insert ids, errors and transactions.

#include <filesystem>

#include "tests/support/in_process_server.h"
#include "tests/support/stub_client.h"

namespace qob::testing {
namespace {

using grpc::StatusCode;

TEST_F(InProcessServerTest, ExecReportsInsertIdsAndAffectedRows) {
  Client client(address());
  struct Case {
    std::string statement;
    int64_t insertId, affectedRows;
  } cases[] = {
      {"CREATE TABLE t (id INTEGER PRIMARY KEY, name TEXT)", 0, 0},
      {"INSERT INTO t (name) VALUES (\"a\")", 1, 1},
      {"INSERT INTO t (name) VALUES (\"b\"), (\"c\")", 3, 2},
      {"UPDATE t SET name = \"x\" WHERE id > 1", 0, 2},
      {"SELECT * FROM t", 0, 0},  // must not repeat the UPDATE's count
      {"UPDATE t SET name = \"y\" WHERE id > 10", 0, 0},
      {"INSERT INTO t (name) VALUES (\"d\"); DELETE FROM t WHERE id = 1", 4, 2},
      {"CREATE INDEX t_name ON t (name)", 0, 0},
      {"DELETE FROM t", 0, 3},
      {"DROP TABLE t", 0, 0},
      {"-- nothing but a comment", 0, 0},
  };
  for (const Case& c : cases) {
    odbc::v1::ExecResponse reply;
    grpc::Status status = client.Exec(c.statement, &reply);
    ASSERT_TRUE(status.ok()) << c.statement << ": " << status.error_message();
    EXPECT_EQ(reply.insert_id(), c.insertId) << c.statement;
    EXPECT_EQ(reply.affected_rows(), c.affectedRows) << c.statement;
  }
}

TEST_F(InProcessServerTest, SqlErrorsCarryTheirKindAndSqlitesMessage) {
  Client client(address());
  client.MustExec(
      "CREATE TABLE t (id INTEGER PRIMARY KEY, code TEXT UNIQUE, n INT NOT NULL CHECK (n > 0))");
  client.MustExec("INSERT INTO t VALUES (1, 'a', 1)");
  struct Case {
    std::string statement;
    StatusCode code;
    std::string message;
  } cases[] = {
      {"SELEKT 1", StatusCode::INVALID_ARGUMENT, "near \"SELEKT\": syntax error"},
      {"SELECT * FROM missing", StatusCode::NOT_FOUND, "no such table: missing"},
      {"SELECT absent FROM t", StatusCode::NOT_FOUND, "no such column: absent"},
      {"DROP INDEX missing", StatusCode::NOT_FOUND, "no such index: missing"},
      {"CREATE TABLE t (a INT)", StatusCode::ALREADY_EXISTS, "table t already exists"},
      {"ALTER TABLE t ADD COLUMN code TEXT", StatusCode::ALREADY_EXISTS,
       "duplicate column name: code"},
      {"INSERT INTO t VALUES (1, 'b', 1)", StatusCode::ALREADY_EXISTS,
       "UNIQUE constraint failed: t.id"},
      {"INSERT INTO t VALUES (2, 'a', 1)", StatusCode::ALREADY_EXISTS,
       "UNIQUE constraint failed: t.code"},
      {"INSERT INTO t VALUES (2, 'b', NULL)", StatusCode::FAILED_PRECONDITION,
       "NOT NULL constraint failed: t.n"},
      {"INSERT INTO t VALUES (2, 'b', 0)", StatusCode::FAILED_PRECONDITION,
       "CHECK constraint failed: n > 0"},
  };
  for (const Case& c : cases) {
    grpc::Status status = client.Exec(c.statement);
    EXPECT_EQ(status.error_code(), c.code) << c.statement;
    EXPECT_EQ(status.error_message(), c.message) << c.statement;
    EXPECT_EQ(client.Query(c.statement).status.error_code(), c.code) << c.statement;
  }
  EXPECT_TRUE(client.Exec("SELECT 1").ok()) << "the session goes on after an error";
}

// qob-server keeps the statements a session ran prepared, by their text: the same text
// must still act on the schema and the database of the moment it runs again.
TEST_F(InProcessServerTest, ARepeatedStatementFollowsTheSchemaAndTheDatabaseItRunsIn) {
  Client client(address());
  const std::string insert = "INSERT INTO t VALUES (1)";
  client.MustExec("CREATE TABLE t (a INT)");
  client.MustExec(insert);
  client.MustExec(insert);
  client.MustExec("DROP TABLE t");
  client.MustExec("CREATE TABLE t (a INT, b INT)");
  grpc::Status status = client.Exec(insert);
  EXPECT_EQ(status.error_code(), StatusCode::INVALID_ARGUMENT);
  EXPECT_EQ(status.error_message(), "table t has 2 columns but 1 values were supplied");
  client.MustExec("DROP TABLE t");
  EXPECT_EQ(client.Exec(insert).error_message(), "no such table: t");

  client.MustExec("CREATE TABLE t (a INT PRIMARY KEY)");
  client.MustExec(insert);
  EXPECT_EQ(client.Exec(insert).error_code(), StatusCode::ALREADY_EXISTS);
  client.MustExec("CREATE DATABASE other");
  client.MustExec("USE other");
  client.MustExec("CREATE TABLE t (a INT PRIMARY KEY)");
  EXPECT_TRUE(client.Exec(insert).ok()) << "run in the database the session uses now";
  EXPECT_EQ(client.Exec(insert).error_code(), StatusCode::ALREADY_EXISTS);
  client.MustExec("USE master");
  odbc::v1::ExecResponse reply;
  ASSERT_TRUE(client.Exec("DELETE FROM t", &reply).ok());
  EXPECT_EQ(reply.affected_rows(), 1);
  // A query of the same text describes the columns the table has now: a statement kept
  // from before would describe the old ones until its first step prepares it again.
  client.MustExec("INSERT INTO t VALUES (5)");
  client.MustExec("ALTER TABLE t ADD COLUMN b INT DEFAULT 7");
  const std::string select = "SELECT * FROM t";
  ASSERT_EQ(client.Query(select).responses.at(0).resp_schema().column_name_size(), 2);
  client.MustExec("ALTER TABLE t ADD COLUMN c TEXT");
  QueryResult widened = client.Query(select);
  ASSERT_TRUE(widened.status.ok()) << widened.status.error_message();
  EXPECT_EQ(widened.responses.at(0).resp_schema().column_name_size(), 3);
  ASSERT_EQ(widened.rows().size(), 1u);
  EXPECT_EQ(widened.rows()[0]->columns_size(), 3);
  // Failed statements left no transaction behind.
  uint64_t xact = 0;
  ASSERT_TRUE(client.Begin(false, &xact).ok());
  client.MustExec("ROLLBACK");
}

TEST_F(InProcessServerTest, ABusyDatabaseIsAbortedSoThatTheCallerMayRetry) {
  Client holder(address()), other(address());
  holder.MustExec("CREATE TABLE t (a INT)");
  holder.MustExec("BEGIN EXCLUSIVE");
  // The busy timeout makes the other session wait before it gives up.
  EXPECT_EQ(other.Exec("INSERT INTO t VALUES (1)").error_code(), StatusCode::ABORTED);
  holder.MustExec("ROLLBACK");
}

TEST_F(InProcessServerTest, ClientsCannotReachFilesOutsideTheDataDirectory) {
  Client client(address());
  std::string outside = (dir_.path() / "outside.db").string();
  EXPECT_FALSE(client.Exec("ATTACH DATABASE '" + outside + "' AS o").ok());
  EXPECT_FALSE(client.Exec("VACUUM INTO '" + outside + "'").ok());
  EXPECT_FALSE(std::filesystem::exists(outside));
}

TEST_F(InProcessServerTest, TransactionsCommitAndRollBack) {
  Client writer(address()), reader(address());
  writer.MustExec("CREATE TABLE t (a INT)");
  auto count = [&] {
    QueryResult result = reader.Query("SELECT a FROM t");
    EXPECT_TRUE(result.status.ok()) << result.status.error_message();
    return result.rows().size();
  };

  uint64_t firstId = 0, secondId = 0;
  ASSERT_TRUE(writer.Begin(false, &firstId).ok());
  writer.MustExec("INSERT INTO t VALUES (1)");
  writer.MustExec("ROLLBACK");
  EXPECT_EQ(count(), 0u);

  ASSERT_TRUE(writer.Begin(false, &secondId).ok());
  EXPECT_GT(secondId, firstId);
  writer.MustExec("INSERT INTO t VALUES (1)");
  EXPECT_EQ(count(), 0u) << "not visible before COMMIT";
  writer.MustExec("COMMIT");
  EXPECT_EQ(count(), 1u);

  EXPECT_EQ(writer.Begin(false).ok(), true);
  EXPECT_EQ(writer.Begin(false).error_code(), StatusCode::INVALID_ARGUMENT)
      << "no transaction within a transaction";
  writer.MustExec("ROLLBACK");
}

TEST_F(InProcessServerTest, ReadOnlyTransactionsRefuseChangesUntilTheyEnd) {
  Client client(address());
  client.MustExec("CREATE TABLE t (a INT)");
  ASSERT_TRUE(client.Begin(true).ok());
  EXPECT_TRUE(client.Query("SELECT a FROM t").status.ok());
  EXPECT_EQ(client.Exec("INSERT INTO t VALUES (1)").error_code(), StatusCode::PERMISSION_DENIED);
  client.MustExec("COMMIT");
  client.MustExec("INSERT INTO t VALUES (1)");
}

TEST_F(InProcessServerTest, CloseRollsBackAnOpenTransaction) {
  Client writer(address()), reader(address());
  writer.MustExec("CREATE TABLE t (a INT)");
  ASSERT_TRUE(writer.Begin(false).ok());
  writer.MustExec("INSERT INTO t VALUES (1)");
  ASSERT_TRUE(writer.Close().ok());
  reader.MustExec("INSERT INTO t VALUES (2)");  // the write lock is free again
  EXPECT_EQ(reader.Query("SELECT a FROM t").rows().size(), 1u);
}

TEST_F(InProcessServerTest, TheWalFileOutlivesTheLastSessionAndTheNextOneWritesOnIt) {
  const std::filesystem::path wal = dir_.path() / "data" / "master.db-wal";
  {
    Client first(address());
    first.MustExec("CREATE TABLE t (a INT)");
    first.MustExec("INSERT INTO t VALUES (1)");
    ASSERT_TRUE(first.Close().ok());
  }
  // Grown again by the next session, every commit would wait for the file's size too.
  ASSERT_TRUE(std::filesystem::exists(wal));
  EXPECT_GT(std::filesystem::file_size(wal), 0u);
  Client next(address());
  next.MustExec("INSERT INTO t VALUES (2)");
  EXPECT_EQ(next.Query("SELECT a FROM t").rows().size(), 2u);
}

}  // namespace
}  // namespace qob::testing
