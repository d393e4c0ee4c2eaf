// Every sentinel of the access layer lives in this one unit so that one rule covers them
// all: they are built before any ordinary static object of the program. A driver or a
// program may therefore copy or compare them from its own static initializers (a driver
// registering itself, a table of retryable errors) and never see an empty Error, which
// would mean "no error" and compare equal to success.

#include "sql/context.h"
#include "sql/error.h"

#if defined(_MSC_VER)
#pragma init_seg(lib)
#define QOB_SQL_EARLY_INIT
#else
#define QOB_SQL_EARLY_INIT __attribute__((init_priority(101)))
#endif

namespace qob::sql {

const Error ErrBadConn QOB_SQL_EARLY_INIT{ErrorCode::kUnavailable, "driver: bad connection"};
const Error ErrSkip QOB_SQL_EARLY_INIT{ErrorCode::kUnimplemented,
                                       "driver: skip fast-path; continue as if unimplemented"};
const Error EndOfRows QOB_SQL_EARLY_INIT{ErrorCode::kOutOfRange, "EOF"};

const Error ErrNoRows QOB_SQL_EARLY_INIT{ErrorCode::kNotFound, "sql: no rows in result set"};
const Error ErrTxDone QOB_SQL_EARLY_INIT{
    ErrorCode::kFailedPrecondition, "sql: transaction has already been committed or rolled back"};
const Error ErrDBClosed QOB_SQL_EARLY_INIT{ErrorCode::kFailedPrecondition,
                                           "sql: database is closed"};
const Error ErrRowsClosed QOB_SQL_EARLY_INIT{ErrorCode::kFailedPrecondition,
                                             "sql: Rows are closed"};

const Error ErrCanceled QOB_SQL_EARLY_INIT{ErrorCode::kCancelled, "context canceled"};
const Error ErrDeadlineExceeded QOB_SQL_EARLY_INIT{ErrorCode::kDeadlineExceeded,
                                                   "context deadline exceeded"};

}  // namespace qob::sql
