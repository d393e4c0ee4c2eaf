#pragma once
// A small in-process database for driving the shell's units through the access layer: it
// answers statements from a script and records what it was sent.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sql/sql.h"

namespace qob::testing {

struct Table {
  std::vector<std::string> columns;
  std::vector<std::string> databaseTypeNames;  // one per column
  std::vector<std::vector<sql::Value>> rows;
};

struct ExecAnswer {
  int64_t insertId = 0;
  int64_t rowsAffected = 0;
};

class FakeDatabase {
 public:
  FakeDatabase();
  ~FakeDatabase();

  // A database handle whose connections answer from this script.
  sql::DB Open();

  // With `endError`, the rows end with that error instead of their end.
  void AnswerQuery(std::string statement, Table table, std::string endError = "") {
    queries_[std::move(statement)] = {std::move(table), std::move(endError)};
  }
  void AnswerExec(std::string statement, ExecAnswer answer) {
    execs_[std::move(statement)] = answer;
  }
  // Any statement without an answer fails with "no answer for <statement>".

  // Every statement received, queries and execs alike, in order.
  const std::vector<std::string>& received() const { return received_; }

 private:
  friend class FakeConn;
  std::string name_;
  struct QueryAnswer {
    Table table;
    std::string endError;
  };
  std::map<std::string, QueryAnswer> queries_;
  std::map<std::string, ExecAnswer> execs_;
  std::vector<std::string> received_;
};

}  // namespace qob::testing
