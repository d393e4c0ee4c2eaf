#pragma once
// The access layer's error type and its sentinels.

#include "platform/result.h"

namespace qob::sql {

using Error = platform::Error;
using ErrorCode = platform::ErrorCode;
template <class T>
using Result = platform::Result<T>;

// Sentinels, compared by identity (err == sql::ErrBadConn); each also carries the code
// that classes it (ErrBadConn: kUnavailable, ErrCanceled: kCancelled ...). They are built before
// the program's ordinary static objects, so static initializers of other units may use them.

// A driver gives this when its connection can no longer be used: the access layer
// discards the connection and retries the call on another one.
extern const Error ErrBadConn;
// A driver gives this when it declines the direct path of a call: the access layer
// falls back to preparing the statement and running the prepared statement.
extern const Error ErrSkip;
// A driver row set gives this when it has no further row.
extern const Error EndOfRows;

// Errors of the access layer itself.
extern const Error ErrNoRows;      // Row::Scan on a query that gave no row
extern const Error ErrTxDone;      // a transaction used after Commit or Rollback
extern const Error ErrDBClosed;    // a DB used after Close
extern const Error ErrRowsClosed;  // a Rows used after Close

}  // namespace qob::sql
