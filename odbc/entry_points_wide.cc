// The wide (UTF-16) forms of the entry points, for the functions that take or give text
// and for the few without text that have a wide form all the same.

#include "odbc/text_calls.h"

using namespace qob::odbc;

extern "C" {

SQLRETURN SQL_API SQLConnectW(SQLHDBC dbc, SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR* user,
                              SQLSMALLINT userLength, SQLWCHAR* password,
                              SQLSMALLINT passwordLength) {
  // The SQLWCHAR pointers alone select the UTF-16 form. The lengths count characters, not bytes,
  // as ODBC has it for typed text arguments: a name of 5 characters has length 5 though it takes
  // 10 bytes.
  return calls::Connect(dbc, dsn, dsnLength, user, userLength, password, passwordLength);
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC dbc, SQLHWND /*window*/, SQLWCHAR* in,
                                    SQLSMALLINT inLength, SQLWCHAR* out, SQLSMALLINT outCapacity,
                                    SQLSMALLINT* outLength, SQLUSMALLINT completion) {
  // `outCapacity` and `outLength` count characters as well. The window handle is dropped just as
  // in the ANSI form.
  return calls::DriverConnect(dbc, in, inLength, out, outCapacity, outLength, completion);
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                     SQLINTEGER /*length*/) {
  // The value goes on without a character type, so this form and the ANSI one behave alike.
  return calls::SetConnectAttr(dbc, attribute, value);
}

SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                     SQLINTEGER capacity, SQLINTEGER* length) {
  // Naming SQLWCHAR is the one difference from the ANSI form, and it matters for text attributes.
  // For an untyped buffer ODBC counts `capacity` and `length` in bytes: 20 means room for 10
  // UTF-16 units, terminator included.
  return calls::GetConnectAttr<SQLWCHAR>(dbc, attribute, value, capacity, length);
}

SQLRETURN SQL_API SQLGetInfoW(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value,
                              SQLSMALLINT capacity, SQLSMALLINT* length) {
  // The type matters only where the answer is a text; numeric answers are the same in both forms.
  // The capacity is in bytes here too.
  return calls::GetInfo<SQLWCHAR>(dbc, type, value, capacity, length);
}

SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC dbc, SQLWCHAR* in, SQLINTEGER inLength, SQLWCHAR* out,
                                SQLINTEGER outCapacity, SQLINTEGER* outLength) {
  // Typed text on both sides, so input length and output capacity are in characters, unlike in
  // SQLGetInfoW.
  return calls::NativeSql(dbc, in, inLength, out, outCapacity, outLength);
}

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
  // The statement text is the only thing that differs from SQLExecDirect. Running it and reading
  // its results use functions without a wide form, such as SQLFetch.
  return calls::ExecDirect(stmt, text, length);
}

SQLRETURN SQL_API SQLPrepareW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
  // After this, the plain SQLExecute runs the statement; it has no text and so no wide form.
  return calls::Prepare(stmt, text, length);
}

SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                  SQLINTEGER /*length*/) {
  return calls::SetStmtAttr(stmt, attribute, value);
}

SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                  SQLINTEGER /*capacity*/, SQLINTEGER* length) {
  // No character type is passed, so the answer is written the same way as for SQLGetStmtAttr, and
  // `capacity` is ignored here as well.
  return calls::GetStmtAttr(stmt, attribute, value, length);
}

SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT stmt, SQLUSMALLINT number, SQLWCHAR* name,
                                  SQLSMALLINT capacity, SQLSMALLINT* nameLength, SQLSMALLINT* type,
                                  SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  // `capacity` counts characters because `name` is typed. The same column name asked for through
  // SQLColAttributeW needs its capacity in bytes, so the two numbers must not be exchanged.
  return calls::DescribeCol(stmt, number, name, capacity, nameLength, type, size, digits, nullable);
}

SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT stmt, SQLUSMALLINT number, SQLUSMALLINT field,
                                   SQLPOINTER text, SQLSMALLINT capacity, SQLSMALLINT* length,
                                   SQLLEN* numeric) {
  // SQLWCHAR has to be named, since `text` is untyped; a field answered through `numeric` is not
  // affected by it.
  return calls::ColAttribute<SQLWCHAR>(stmt, number, field, text, capacity, length, numeric);
}

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number,
                                 SQLWCHAR* state, SQLINTEGER* native, SQLWCHAR* message,
                                 SQLSMALLINT capacity, SQLSMALLINT* length) {
  // `state` needs room for five characters and a terminator, which makes 6 units or 12 bytes here.
  // `capacity` is for the message alone and counts characters.
  return calls::GetDiagRec(type, handle, number, state, native, message, capacity, length);
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number,
                                   SQLSMALLINT field, SQLPOINTER info, SQLSMALLINT capacity,
                                   SQLSMALLINT* length) {
  // The record fields are the same as in the ANSI form; only texts such as the state or the
  // message are written as UTF-16, into a capacity counted in bytes.
  return calls::GetDiagField<SQLWCHAR>(type, handle, number, field, info, capacity, length);
}

SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT stmt, SQLSMALLINT type) {
  // Identical to SQLGetTypeInfo: there is no text to convert.
  return calls::GetTypeInfo(stmt, type);
}

SQLRETURN SQL_API SQLTablesW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                             SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                             SQLSMALLINT tableLength, SQLWCHAR* types, SQLSMALLINT typesLength) {
  // The character type covers all four texts at once; UTF-8 and UTF-16 arguments cannot be mixed
  // in one call.
  return calls::Tables(stmt, catalog, catalogLength, schema, schemaLength, table, tableLength,
                       types, typesLength);
}

SQLRETURN SQL_API SQLColumnsW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                              SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                              SQLSMALLINT tableLength, SQLWCHAR* column, SQLSMALLINT columnLength) {
  return calls::Columns(stmt, catalog, catalogLength, schema, schemaLength, table, tableLength,
                        column, columnLength);
}

SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                  SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                  SQLSMALLINT tableLength) {
  return calls::PrimaryKeys(stmt, catalog, catalogLength, schema, schemaLength, table, tableLength);
}

SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                                 SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                                 SQLSMALLINT tableLength, SQLUSMALLINT unique,
                                 SQLUSMALLINT /*reserved*/) {
  // `unique` is passed on and the reserved argument dropped, which keeps both forms in step.
  return calls::Statistics(stmt, catalog, catalogLength, schema, schemaLength, table, tableLength,
                           unique);
}

SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT stmt, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                  SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*,
                                  SQLSMALLINT, SQLWCHAR*, SQLSMALLINT) {
  // With the names ignored there is nothing wide left, so this is the very call SQLForeignKeys
  // makes.
  return calls::ForeignKeys(stmt);
}

SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT stmt, SQLUSMALLINT /*identifierType*/, SQLWCHAR*,
                                     SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                                     SQLUSMALLINT /*scope*/, SQLUSMALLINT /*nullable*/) {
  // Same answer as SQLSpecialColumns, for the same reason.
  return calls::SpecialColumns(stmt);
}

}  // extern "C"
