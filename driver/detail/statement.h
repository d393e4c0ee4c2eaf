#pragma once
// A prepared statement. The service has no prepared statements: a Stmt keeps the text
// and runs it through its connection, where its arguments are interpolated.

#include <memory>
#include <span>
#include <string>

#include "sql/driver.h"

namespace qob {

class Conn;

class Stmt final : public sql::driver::Stmt {
 public:
  Stmt(Conn* owner, std::string text, int placeholders)
      : conn(owner), stmt(std::move(text)), paramCount(placeholders) {}

  int NumInput() override { return paramCount; }
  // After Close both give sql::ErrBadConn.
  sql::Result<std::unique_ptr<sql::driver::ExecResult>> Exec(
      const sql::Context& ctx, std::span<const sql::Arg> args) override;
  sql::Result<std::unique_ptr<sql::driver::Rows>> Query(const sql::Context& ctx,
                                                        std::span<const sql::Arg> args) override;
  // Releases the statement only: the connection and its session stay open, so closing a
  // statement inside a transaction does not end the transaction. sql::ErrBadConn when the
  // connection is already gone.
  sql::Error Close() override;

 private:
  Conn* conn;  // not owned; null once closed
  std::string stmt;
  int paramCount;
};

}  // namespace qob
