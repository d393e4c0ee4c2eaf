// The wide (UTF-16) forms of the entry points that take or give text. Texts are turned
// into UTF-8 on the way in and back into UTF-16 on the way out; lengths count characters
// or bytes as each function has it.

#include "odbc/handles.h"
#include "odbc/info.h"

using namespace qobodbc;

namespace {

TextOut Characters(SQLPOINTER buffer, SQLLEN capacity) {
  return TextOut::Wide(static_cast<SQLWCHAR*>(buffer), capacity, TextOut::Unit::kCharacters);
}

TextOut Bytes(SQLPOINTER buffer, SQLLEN capacity) {
  return TextOut::Wide(static_cast<SQLWCHAR*>(buffer), capacity, TextOut::Unit::kBytes);
}

}  // namespace

extern "C" {

SQLRETURN SQL_API SQLConnectW(SQLHDBC dbc, SQLWCHAR* dsn, SQLSMALLINT dsnLength, SQLWCHAR* user,
                              SQLSMALLINT userLength, SQLWCHAR* password,
                              SQLSMALLINT passwordLength) {
  return OnConnection(dbc, [&](Connection& conn) {
    return ConnectDataSource(conn, InText(dsn, dsnLength), InText(user, userLength),
                             InText(password, passwordLength));
  });
}

SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC dbc, SQLHWND /*window*/, SQLWCHAR* in,
                                    SQLSMALLINT inLength, SQLWCHAR* out, SQLSMALLINT outCapacity,
                                    SQLSMALLINT* outLength, SQLUSMALLINT completion) {
  return OnConnection(dbc, [&](Connection& conn) {
    return ConnectWithString(conn, InText(in, inLength), completion, Characters(out, outCapacity),
                             outLength);
  });
}

SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                     SQLINTEGER /*length*/) {
  return OnConnection(dbc, [&](Connection& conn) { return conn.SetAttr(attribute, value); });
}

SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                                     SQLINTEGER capacity, SQLINTEGER* length) {
  return OnConnection(dbc, [&](Connection& conn) {
    return conn.GetAttr(attribute, value, Bytes(value, capacity), length);
  });
}

SQLRETURN SQL_API SQLGetInfoW(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value,
                              SQLSMALLINT capacity, SQLSMALLINT* length) {
  return OnConnection(dbc, [&](Connection& conn) {
    return GetInfo(conn, type, value, Bytes(value, capacity), length);
  });
}

SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
  return OnStatement(stmt, [&](Statement& s) { return s.ExecDirect(InText(text, length)); });
}

SQLRETURN SQL_API SQLPrepareW(SQLHSTMT stmt, SQLWCHAR* text, SQLINTEGER length) {
  return OnStatement(stmt, [&](Statement& s) { return s.Prepare(InText(text, length)); });
}

SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC dbc, SQLWCHAR* in, SQLINTEGER inLength, SQLWCHAR* out,
                                SQLINTEGER outCapacity, SQLINTEGER* outLength) {
  return OnConnection(dbc, [&](Connection& conn) {
    // Statements go to the server as written: no escape clause is rewritten.
    return WriteAnswer(conn.diag(), InText(in, inLength), Characters(out, outCapacity), outLength);
  });
}

SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                  SQLINTEGER /*length*/) {
  return OnStatement(stmt, [&](Statement& s) { return s.SetAttr(attribute, value); });
}

SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value,
                                  SQLINTEGER /*capacity*/, SQLINTEGER* length) {
  return OnStatement(stmt, [&](Statement& s) { return s.GetAttr(attribute, value, length); });
}

SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT stmt, SQLUSMALLINT number, SQLWCHAR* name,
                                  SQLSMALLINT capacity, SQLSMALLINT* nameLength, SQLSMALLINT* type,
                                  SQLULEN* size, SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  return OnStatement(stmt, [&](Statement& s) {
    return s.DescribeCol(number, Characters(name, capacity), nameLength, type, size, digits,
                         nullable);
  });
}

SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT stmt, SQLUSMALLINT number, SQLUSMALLINT field,
                                   SQLPOINTER text, SQLSMALLINT capacity, SQLSMALLINT* length,
                                   SQLLEN* numeric) {
  return OnStatement(stmt, [&](Statement& s) {
    return s.ColAttribute(number, field, Bytes(text, capacity), length, numeric);
  });
}

SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number,
                                 SQLWCHAR* state, SQLINTEGER* native, SQLWCHAR* message,
                                 SQLSMALLINT capacity, SQLSMALLINT* length) {
  return WithDiagnostics(type, handle, [&](Diagnostics& diag, const SQLLEN*) {
    return diag.GetRec(number, Characters(state, 6), native, Characters(message, capacity), length);
  });
}

SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number,
                                   SQLSMALLINT field, SQLPOINTER info, SQLSMALLINT capacity,
                                   SQLSMALLINT* length) {
  return WithDiagnostics(type, handle, [&](Diagnostics& diag, const SQLLEN* rowCount) {
    return diag.GetField(number, field, info, Bytes(info, capacity), length, rowCount);
  });
}

SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT stmt, SQLSMALLINT type) {
  return OnStatement(stmt, [&](Statement& s) { return GetTypeInfo(s, type); });
}

SQLRETURN SQL_API SQLTablesW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                             SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                             SQLSMALLINT tableLength, SQLWCHAR* types, SQLSMALLINT typesLength) {
  return OnStatement(stmt, [&](Statement& s) {
    return Tables(s, CatalogText(catalog, catalogLength), CatalogText(schema, schemaLength),
                  CatalogText(table, tableLength), CatalogText(types, typesLength));
  });
}

SQLRETURN SQL_API SQLColumnsW(SQLHSTMT stmt, SQLWCHAR* catalog, SQLSMALLINT catalogLength,
                              SQLWCHAR* schema, SQLSMALLINT schemaLength, SQLWCHAR* table,
                              SQLSMALLINT tableLength, SQLWCHAR* column, SQLSMALLINT columnLength) {
  return OnStatement(stmt, [&](Statement& s) {
    return Columns(s, CatalogText(catalog, catalogLength), CatalogText(schema, schemaLength),
                   CatalogText(table, tableLength), CatalogText(column, columnLength));
  });
}

}  // extern "C"
