#pragma once
// How an entry point reaches its handle: it locks what guards the handle, clears the
// handle's diagnostics, runs the call and records its return code. Nothing thrown inside
// (the standard library's allocation failures) leaves the library: it becomes HY001 or
// HY000.

#include <sql.h>
#include <sqlext.h>

#include <mutex>
#include <new>
#include <optional>
#include <string>

#include "odbc/catalog.h"
#include "odbc/connection.h"
#include "odbc/environment.h"
#include "odbc/statement.h"

namespace qob::odbc {

template <class Call>
SQLRETURN Guarded(Diagnostics& diag, Call&& call) {
  diag.Clear();
  SQLRETURN rc;
  try {
    rc = call();
  } catch (const std::bad_alloc&) {
    rc = diag.Error("HY001", "Memory allocation error");
  } catch (const std::exception& e) {
    rc = diag.Error("HY000", e.what());
  }
  diag.SetReturnCode(rc);
  return rc;
}

template <class Call>
SQLRETURN OnEnvironment(SQLHENV handle, Call&& call) {
  if (handle == nullptr) return SQL_INVALID_HANDLE;
  auto& env = *static_cast<Environment*>(handle);
  std::lock_guard lock(env.mutex());
  return Guarded(env.diag(), [&] { return call(env); });
}

template <class Call>
SQLRETURN OnConnection(SQLHDBC handle, Call&& call) {
  if (handle == nullptr) return SQL_INVALID_HANDLE;
  auto& conn = *static_cast<Connection*>(handle);
  std::lock_guard lock(conn.mutex());
  return Guarded(conn.diag(), [&] { return call(conn); });
}

template <class Call>
SQLRETURN OnStatement(SQLHSTMT handle, Call&& call) {
  if (handle == nullptr) return SQL_INVALID_HANDLE;
  auto& statement = *static_cast<Statement*>(handle);
  std::lock_guard lock(statement.connection().mutex());
  return Guarded(statement.diag(), [&] {
    statement.Settle();
    return call(statement);
  });
}

// The argument of a catalog function: absent for a null pointer.
template <class Char>
CatalogArg CatalogText(const Char* text, SQLSMALLINT length) {
  if (text == nullptr) return std::nullopt;
  return InText(text, length);
}

// SQLGetDiagRec and SQLGetDiagField read a handle's records without clearing them.
template <class Read>
SQLRETURN WithDiagnostics(SQLSMALLINT handleType, SQLHANDLE handle, Read&& read) {
  if (handle == nullptr) return SQL_INVALID_HANDLE;
  switch (handleType) {
    case SQL_HANDLE_ENV: {
      auto& env = *static_cast<Environment*>(handle);
      std::lock_guard lock(env.mutex());
      return read(env.diag(), nullptr);
    }
    case SQL_HANDLE_DBC: {
      auto& conn = *static_cast<Connection*>(handle);
      std::lock_guard lock(conn.mutex());
      return read(conn.diag(), nullptr);
    }
    case SQL_HANDLE_STMT: {
      auto& statement = *static_cast<Statement*>(handle);
      std::lock_guard lock(statement.connection().mutex());
      SQLLEN rowCount = 0;
      statement.RowCount(&rowCount);
      return read(statement.diag(), &rowCount);
    }
    default:
      return SQL_INVALID_HANDLE;
  }
}

// SQLConnect: the data source's entries from odbc.ini, with the user and password given.
SQLRETURN ConnectDataSource(Connection& conn, const std::string& dsn, const std::string& user,
                            const std::string& password);
// SQLDriverConnect: the connection string, completed from the data source it names. The
// completed string written back is the one given: nothing is added to it.
SQLRETURN ConnectWithString(Connection& conn, const std::string& connectionString,
                            SQLUSMALLINT completion, const TextOut& out, SQLSMALLINT* outLength);

}  // namespace qob::odbc
