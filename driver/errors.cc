/*
 * Defines the error values that DSN parsing and connections share, and the process-wide logger,
 * which hands each entry to a platform::Logger.
 */
#include "driver/errors.h"

#include "platform/logger.h"

namespace qob {

// The extern declarations in the header give these constants external linkage; a namespace-scope
// const would otherwise be private to this source file.
const sql::Error errInvalidDSNNoSlash{
    sql::ErrorCode::kInvalidArgument,
    "invalid DSN: missing the slash separating the database name"};
const sql::Error errInvalidDSNAddr{
    sql::ErrorCode::kInvalidArgument,
    "invalid DSN: network address not terminated (missing closing brace)"};
const sql::Error errInvalidDSNUnescaped{sql::ErrorCode::kInvalidArgument,
                                        "invalid DSN: did you forget to escape a param value?"};
const sql::Error ErrInvalidConn{sql::ErrorCode::kUnavailable, "invalid connection"};
const sql::Error ErrSessionLost{
    sql::ErrorCode::kAborted,
    "session lost: the server no longer knows this session; its transaction is gone"};

namespace {

// platform::Logger writes each entry with one call, so entries from several connections
// never interleave within a line.
class StandardErrorLogger final : public Logger {
 public:
  // Calls through Logger take the base's default for `where`; passing it on keeps the caller's
  // position in the entry.
  void Print(std::string_view message, platform::SourceLocation where) override {
    out_.Print(message, where);
  }

 private:
  platform::Logger out_{
      "[qob] ", platform::Logger::kDate | platform::Logger::kTime | platform::Logger::kShortFile};
};

}  // namespace

// Created on first use, so logging also works during static initialization.
Logger& errLog() {
  static StandardErrorLogger log;
  return log;
}

}  // namespace qob
