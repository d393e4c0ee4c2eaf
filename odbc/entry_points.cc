// The ODBC entry points the driver manager calls: the ANSI forms, whose texts are UTF-8,
// and the functions without texts. Each one finds its handle and hands the call on.

#include "odbc/text_calls.h"

using namespace qob::odbc;

extern "C" {

// ---- Handles ---------------------------------------------------------------------------

SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
  // Checked before the type, since each branch that creates a handle writes through this pointer.
  if (output == nullptr) return SQL_ERROR;
  switch (type) {
    // An environment has no parent handle whose diagnostics could explain a failure. With
    // std::nothrow a failed allocation gives null and then SQL_ERROR, where an exception would
    // have to cross into the C caller.
    case SQL_HANDLE_ENV:
      *output = new (std::nothrow) Environment();
      return *output != nullptr ? SQL_SUCCESS : SQL_ERROR;
    case SQL_HANDLE_DBC:
      // The connection is built with the version the environment has at this moment, so an
      // application sets the ODBC version on the environment before it allocates connections.
      return OnEnvironment(input, [&](Environment& env) {
        *output = new Connection(env.odbcVersion());
        return SQL_SUCCESS;
      });
    case SQL_HANDLE_STMT:
      // The return type is spelled out because the two returns differ: Error gives an SQLRETURN
      // and SQL_SUCCESS is a plain int, which a lambda cannot deduce together. The 08003 record
      // goes to the connection, as there is no statement yet to hold it.
      return OnConnection(input, [&](Connection& conn) -> SQLRETURN {
        if (!conn.connected()) return conn.diag().Error("08003", "Connection not open");
        *output = new Statement(conn);
        return SQL_SUCCESS;
      });
    // A known handle type that is refused gets a record on the connection, so the application can
    // read why. An unknown type below gets the bare SQL_ERROR, because nothing says what kind of
    // handle `input` is.
    case SQL_HANDLE_DESC:
      return OnConnection(input, [&](Connection& conn) {
        return conn.diag().Error("HYC00", "Descriptors are not offered");
      });
    default:
      return SQL_ERROR;
  }
}

// Deletes the object behind the handle, so the handle must not be used again, not even to read
// diagnostics. `type` must be the one the handle was allocated with: the casts from a void pointer
// cannot check it. Null is turned away first, before the statement branch would follow it.
SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
  if (handle == nullptr) return SQL_INVALID_HANDLE;
  switch (type) {
    case SQL_HANDLE_ENV:
      delete static_cast<Environment*>(handle);
      return SQL_SUCCESS;
    case SQL_HANDLE_DBC:
      delete static_cast<Connection*>(handle);
      return SQL_SUCCESS;
    case SQL_HANDLE_STMT: {
      auto* statement = static_cast<Statement*>(handle);
      // The mutex belongs to the connection, not to the statement. That is why the guard can still
      // unlock it at the end of this block, after the statement is gone; a mutex inside the
      // statement would be destroyed while locked. The connection therefore has to outlive its
      // statements.
      std::lock_guard lock(statement->connection().mutex());
      delete statement;
      return SQL_SUCCESS;
    }
    default:
      return SQL_ERROR;
  }
}

SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value,
                                SQLINTEGER /*length*/) {
  // The length is dropped because ODBC's environment attributes are integers, not texts.
  return OnEnvironment(env, [&](Environment& e) { return e.SetAttr(attribute, value); });
}

SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value,
                                SQLINTEGER /*capacity*/, SQLINTEGER* length) {
  return OnEnvironment(env, [&](Environment& e) {
    // The size is the same for each attribute, 4 bytes, so it is written before GetAttr looks at
    // which one was asked for.
    if (length != nullptr) *length = sizeof(SQLINTEGER);
    return e.GetAttr(attribute, value);
  });
}

// ---- Connections -----------------------------------------------------------------------

SQLRETURN SQL_API SQLConnect(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user,
                             SQLSMALLINT userLength, SQLCHAR* password,
                             SQLSMALLINT passwordLength) {
  // The SQLCHAR pointers pick the UTF-8 form of the shared call; SQLConnectW reaches the same name
  // with SQLWCHAR pointers. A change in how connecting works belongs in calls::Connect, where both
  // forms get it.
  return calls::Connect(dbc, dsn, dsnLength, user, userLength, password, passwordLength);
}

SQLRETURN SQL_API SQLDriverConnect(SQLHDBC dbc, SQLHWND /*window*/, SQLCHAR* in,
                                   SQLSMALLINT inLength, SQLCHAR* out, SQLSMALLINT outCapacity,
                                   SQLSMALLINT* outLength, SQLUSMALLINT completion) {
  // The window handle stops here, so the code below has no parent window for a dialog.
  // `completion` does go on, and with it what the application asked for about prompting.
  return calls::DriverConnect(dbc, in, inLength, out, outCapacity, outLength, completion);
}

SQLRETURN SQL_API SQLDisconnect(SQLHDBC dbc) {
  return OnConnection(dbc, [](Connection& conn) { return conn.Disconnect(); });
}

SQLRETURN SQL_API SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                    SQLINTEGER /*length*/) {
  return calls::SetConnectAttr(dbc, attribute, value);
}

SQLRETURN SQL_API SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                    SQLINTEGER capacity, SQLINTEGER* length) {
  // The character type is named because `value` is an untyped pointer: nothing in the arguments
  // tells a UTF-8 buffer from a UTF-16 one. The same holds for SQLGetInfo, SQLColAttribute and
  // SQLGetDiagField.
  return calls::GetConnectAttr<SQLCHAR>(dbc, attribute, value, capacity, length);
}

SQLRETURN SQL_API SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity,
                             SQLSMALLINT* length) {
  return calls::GetInfo<SQLCHAR>(dbc, type, value, capacity, length);
}

SQLRETURN SQL_API SQLGetFunctions(SQLHDBC dbc, SQLUSMALLINT function, SQLUSMALLINT* supported) {
  // The connection serves only to check the handle; the answer depends on `function` alone and is
  // the same for every connection.
  return OnConnection(dbc, [&](Connection&) { return GetFunctions(function, supported); });
}

SQLRETURN SQL_API SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
  // The environment handle is still looked up, so a bad one is noticed, but `completion` is not
  // read and no connection is touched.
  if (type == SQL_HANDLE_ENV) {
    // Connections do not share transactions; the driver manager ends each one itself.
    return OnEnvironment(handle, [](Environment&) { return SQL_SUCCESS; });
  }
  if (type != SQL_HANDLE_DBC) return SQL_INVALID_HANDLE;
  // Commit or rollback is decided inside EndTran, which gets `completion` unchecked.
  return OnConnection(handle, [&](Connection& conn) { return conn.EndTran(completion); });
}

// ---- Statements ------------------------------------------------------------------------

SQLRETURN SQL_API SQLExecDirect(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
  return calls::ExecDirect(stmt, text, length);
}

SQLRETURN SQL_API SQLPrepare(SQLHSTMT stmt, SQLCHAR* text, SQLINTEGER length) {
  return calls::Prepare(stmt, text, length);
}

SQLRETURN SQL_API SQLExecute(SQLHSTMT stmt) {
  // Runs the text that SQLPrepare left on the same statement, with the parameters bound to it;
  // SQLExecDirect does both steps in one call.
  return OnStatement(stmt, [](Statement& s) { return s.Execute(); });
}

SQLRETURN SQL_API SQLBindParameter(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT ioType,
                                   SQLSMALLINT cType, SQLSMALLINT sqlType, SQLULEN columnSize,
                                   SQLSMALLINT digits, SQLPOINTER value, SQLLEN bufferLength,
                                   SQLLEN* lengthOrIndicator) {
  return OnStatement(stmt, [&](Statement& s) {
    // Binding hands over addresses, not values. ODBC reads `value` and `lengthOrIndicator` when
    // the statement is executed, so the application keeps both alive until then. The braces fill
    // ParamBinding by position: a reordered field there has to be reordered here too.
    return s.BindParameter(
        number, ioType,
        ParamBinding{cType, sqlType, columnSize, digits, value, bufferLength, lengthOrIndicator});
  });
}

SQLRETURN SQL_API SQLNumParams(SQLHSTMT stmt, SQLSMALLINT* count) {
  return OnStatement(stmt, [&](Statement& s) { return s.NumParams(count); });
}

SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT* type,
                                   SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  return OnStatement(
      stmt, [&](Statement& s) { return s.DescribeParam(number, type, size, digits, nullable); });
}

SQLRETURN SQL_API SQLParamData(SQLHSTMT stmt, SQLPOINTER* token) {
  // Works in turns with SQLPutData for parameters whose data is sent at execution: this call names
  // the parameter wanted through `token`, SQLPutData delivers its data in one or more pieces, and
  // the next call here moves on.
  return OnStatement(stmt, [&](Statement& s) { return s.ParamData(token); });
}

SQLRETURN SQL_API SQLPutData(SQLHSTMT stmt, SQLPOINTER data, SQLLEN length) {
  return OnStatement(stmt, [&](Statement& s) { return s.PutData(data, length); });
}

SQLRETURN SQL_API SQLRowCount(SQLHSTMT stmt, SQLLEN* count) {
  return OnStatement(stmt, [&](Statement& s) { return s.RowCount(count); });
}

SQLRETURN SQL_API SQLMoreResults(SQLHSTMT stmt) {
  // Steps to the next result of the same execution, so column descriptions and row counts read
  // earlier belong to the result before.
  return OnStatement(stmt, [](Statement& s) { return s.MoreResults(); });
}

SQLRETURN SQL_API SQLCancel(SQLHSTMT stmt) {
  // Runs beside the call it cancels: it takes no lock that call holds.
  if (stmt == nullptr) return SQL_INVALID_HANDLE;
  // Goes around OnStatement, so the null check above is done by hand. Another thread may be inside
  // this very statement, which means Cancel may touch only state that can be shared with a running
  // call.
  return static_cast<Statement*>(stmt)->Cancel();
}

SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT stmt) {
  return OnStatement(stmt, [](Statement& s) { return s.CloseCursorCall(true); });
}

SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT stmt, SQLUSMALLINT option) {
  // SQL_DROP destroys the statement, so it takes the path of SQLFreeHandle, which locks the
  // connection and deletes. The other options leave the statement alive and run on it like an
  // ordinary call.
  if (option == SQL_DROP) return SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  return OnStatement(stmt, [&](Statement& s) { return s.FreeStmt(option); });
}

SQLRETURN SQL_API SQLSetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER /*length*/) {
  return calls::SetStmtAttr(stmt, attribute, value);
}

SQLRETURN SQL_API SQLGetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                 SQLINTEGER /*capacity*/, SQLINTEGER* length) {
  // The capacity is not passed on, so it puts no limit on what is written: `value` must have room
  // for the attribute's own type.
  return calls::GetStmtAttr(stmt, attribute, value, length);
}

SQLRETURN SQL_API SQLNativeSql(SQLHDBC dbc, SQLCHAR* in, SQLINTEGER inLength, SQLCHAR* out,
                               SQLINTEGER outCapacity, SQLINTEGER* outLength) {
  return calls::NativeSql(dbc, in, inLength, out, outCapacity, outLength);
}

// ---- Results ---------------------------------------------------------------------------

SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT stmt, SQLSMALLINT* count) {
  return OnStatement(stmt, [&](Statement& s) { return s.NumResultCols(count); });
}

SQLRETURN SQL_API SQLDescribeCol(SQLHSTMT stmt, SQLUSMALLINT number, SQLCHAR* name,
                                 SQLSMALLINT capacity, SQLSMALLINT* nameLength, SQLSMALLINT* type,
                                 SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  // The name is the one text among the answers; `capacity` and `nameLength` belong to it, while
  // the other pointers take numbers.
  return calls::DescribeCol(stmt, number, name, capacity, nameLength, type, size, digits, nullable);
}

SQLRETURN SQL_API SQLColAttribute(SQLHSTMT stmt, SQLUSMALLINT number, SQLUSMALLINT field,
                                  SQLPOINTER text, SQLSMALLINT capacity, SQLSMALLINT* length,
                                  SQLLEN* numeric) {
  // Both answer places are passed on because the field decides which one is used: a text goes to
  // `text` with its `length`, a number to `numeric`.
  return calls::ColAttribute<SQLCHAR>(stmt, number, field, text, capacity, length, numeric);
}

SQLRETURN SQL_API SQLBindCol(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT cType, SQLPOINTER data,
                             SQLLEN capacity, SQLLEN* indicator) {
  return OnStatement(stmt, [&](Statement& s) {
    // Like a parameter binding this stores addresses: the buffers are filled by later fetches and
    // have to stay valid until the column is unbound or bound anew.
    return s.BindCol(number, ColumnBinding{cType, data, capacity, indicator});
  });
}

SQLRETURN SQL_API SQLFetch(SQLHSTMT stmt) {
  return OnStatement(stmt, [](Statement& s) { return s.Fetch(); });
}

SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT stmt, SQLSMALLINT orientation, SQLLEN offset) {
  return OnStatement(stmt, [&](Statement& s) { return s.FetchScroll(orientation, offset); });
}

SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT stmt, SQLUSMALLINT orientation, SQLLEN offset,
                                   SQLULEN* fetched, SQLUSMALLINT* status) {
  // Unlike SQLFetchScroll, which finds its row count and status array among the statement
  // attributes, this older call brings both along as arguments.
  return OnStatement(
      stmt, [&](Statement& s) { return s.ExtendedFetch(orientation, offset, fetched, status); });
}

SQLRETURN SQL_API SQLGetData(SQLHSTMT stmt, SQLUSMALLINT number, SQLSMALLINT cType, SQLPOINTER data,
                             SQLLEN capacity, SQLLEN* indicator) {
  return OnStatement(stmt, [&](Statement& s) {
    // Uses the same ColumnBinding as SQLBindCol, but for this one call and the current row. Text,
    // wide text and bytes can be read in pieces by calling again for the same column, so the
    // statement keeps a position between calls.
    return s.GetData(number, ColumnBinding{cType, data, capacity, indicator});
  });
}

// ---- Diagnostics -----------------------------------------------------------------------

SQLRETURN SQL_API SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number,
                                SQLCHAR* state, SQLINTEGER* native, SQLCHAR* message,
                                SQLSMALLINT capacity, SQLSMALLINT* length) {
  // Gets the raw type and handle instead of going through OnStatement or its siblings. An ordinary
  // call starts by clearing the handle's records, and those are what this one has to read.
  return calls::GetDiagRec(type, handle, number, state, native, message, capacity, length);
}

SQLRETURN SQL_API SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number,
                                  SQLSMALLINT field, SQLPOINTER info, SQLSMALLINT capacity,
                                  SQLSMALLINT* length) {
  return calls::GetDiagField<SQLCHAR>(type, handle, number, field, info, capacity, length);
}

// ---- Catalog ---------------------------------------------------------------------------

SQLRETURN SQL_API SQLGetTypeInfo(SQLHSTMT stmt, SQLSMALLINT type) {
  // Has no text argument, yet goes through calls because SQLGetTypeInfoW needs the same code.
  return calls::GetTypeInfo(stmt, type);
}

SQLRETURN SQL_API SQLTables(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                            SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                            SQLSMALLINT tableLength, SQLCHAR* types, SQLSMALLINT typesLength) {
  // Each text travels with its own length, which in ODBC may be SQL_NTS for a terminated string.
  // `types` is a list of table types in one string, not a name.
  return calls::Tables(stmt, catalog, catalogLength, schema, schemaLength, table, tableLength,
                       types, typesLength);
}

SQLRETURN SQL_API SQLColumns(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                             SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                             SQLSMALLINT tableLength, SQLCHAR* column, SQLSMALLINT columnLength) {
  return calls::Columns(stmt, catalog, catalogLength, schema, schemaLength, table, tableLength,
                        column, columnLength);
}

SQLRETURN SQL_API SQLPrimaryKeys(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                                 SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                                 SQLSMALLINT tableLength) {
  return calls::PrimaryKeys(stmt, catalog, catalogLength, schema, schemaLength, table, tableLength);
}

SQLRETURN SQL_API SQLStatistics(SQLHSTMT stmt, SQLCHAR* catalog, SQLSMALLINT catalogLength,
                                SQLCHAR* schema, SQLSMALLINT schemaLength, SQLCHAR* table,
                                SQLSMALLINT tableLength, SQLUSMALLINT unique,
                                SQLUSMALLINT /*reserved*/) {
  // `unique` chooses between unique indexes and all of them. The reserved argument is dropped, so
  // asking for quick or for exact statistics makes no difference.
  return calls::Statistics(stmt, catalog, catalogLength, schema, schemaLength, table, tableLength,
                           unique);
}

SQLRETURN SQL_API SQLForeignKeys(SQLHSTMT stmt, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                 SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                                 SQLSMALLINT, SQLCHAR*, SQLSMALLINT) {
  // The key and table names are not passed on, so the answer cannot depend on which tables were
  // asked about.
  return calls::ForeignKeys(stmt);
}

SQLRETURN SQL_API SQLSpecialColumns(SQLHSTMT stmt, SQLUSMALLINT /*identifierType*/, SQLCHAR*,
                                    SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                                    SQLUSMALLINT /*scope*/, SQLUSMALLINT /*nullable*/) {
  // As with SQLForeignKeys, only the statement matters: identifier type, table, scope and
  // nullability have no influence on the answer.
  return calls::SpecialColumns(stmt);
}

}  // extern "C"
