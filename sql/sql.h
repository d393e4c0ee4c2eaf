#pragma once
// The generic SQL access layer: everything a program needs to use a database driver.
//
//   auto db = qob::sql::DB::Open("qob", dsn);             // Result<DB>
//   if (!db.ok()) return db.error();
//   auto rows = db->Query("SELECT id, name FROM t WHERE id > ?", {10});
//
// Errors. Nothing throws. Every call that can fail returns an Error (empty for success)
// or a Result<T> (a value or an Error); both must be used. Check ok() before value(),
// * or ->: using the value of a failed Result stops the program with the error it
// carried. Fixed errors (ErrTxDone, ErrNoRows, ...) are compared by identity (==).
//
// Lifetimes. DB, ExecResult, ArgList, Error, Result and Context are values: each holds
// what it needs for as long as it is kept. Rows, Stmt and Tx move only; each closes (a
// Tx rolls back) on destruction. Rows and a Tx keep their connection until they end,
// even past DB::Close. A RawBytes or std::string_view holder views the current row only:
// it is invalid after the next Next, NextResultSet or Close of its Rows.
//
// Threads. A DB and its copies, a Stmt of a DB, and Contexts may be used from many
// threads at once. Rows, a Tx and the Rows and Stmts of a Tx serve one thread at a time.

#include "sql/arg_list.h"
#include "sql/context.h"
#include "sql/db.h"
#include "sql/error.h"
#include "sql/exec_result.h"
#include "sql/registry.h"
#include "sql/rows.h"
#include "sql/stmt.h"
#include "sql/tx.h"
#include "sql/tx_options.h"
#include "sql/value.h"
