#pragma once
// The driver's fixed errors and its log.

#include <string_view>

#include "platform/source_location.h"
#include "sql/error.h"

namespace qob {

// Fixed errors, compared by identity.
extern const sql::Error
    errInvalidDSNNoSlash;  // "invalid DSN: missing the slash separating the database name"
extern const sql::Error
    errInvalidDSNAddr;  // "invalid DSN: network address not terminated (missing closing brace)"
extern const sql::Error
    errInvalidDSNUnescaped;              // "invalid DSN: did you forget to escape a param value?"
extern const sql::Error ErrInvalidConn;  // "invalid connection"
// The server no longer knows the session of a connection inside a transaction:
// "session lost: the server no longer knows this session; its transaction is gone".
extern const sql::Error ErrSessionLost;

// Where the driver reports what it cannot return to anyone.
class Logger {
 public:
  virtual ~Logger() = default;
  virtual void Print(std::string_view message,
                     platform::SourceLocation where = platform::SourceLocation::Current()) = 0;
};

// Standard error, one whole line per entry:
// "[qob] 2024/03/05 14:07:09 connection.cc:123: invalid connection".
Logger& errLog();

}  // namespace qob
