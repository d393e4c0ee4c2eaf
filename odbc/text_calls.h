/*
 * The templates turn the raw arguments of an ODBC entry point into a call on the object behind its
 * handle. OnConnection, OnStatement or WithDiagnostics takes the handle and a lambda that receives
 * the object, and the template returns what that helper returns. Text is converted inside the
 * lambda: InText or CatalogText makes UTF-8 of the inputs, and Out<Char> describes the caller's
 * buffer together with the unit of its capacity. Nothing is kept between calls. The unit is the
 * part to get right, since a wrong one makes a wide buffer look twice or half its size.
 */
#pragma once
// The calls that take or give text, written once for both character types: SQLCHAR, whose
// texts are UTF-8 with lengths in bytes, and SQLWCHAR, whose texts are UTF-16 with lengths
// in characters or bytes as each function has it. The entry points of either form hand
// their arguments on unchanged.

#include <sql.h>
#include <sqlext.h>

#include "odbc/handles.h"
#include "odbc/info.h"

namespace qob::odbc::calls {

using Unit = TextOut::Unit;

// The lengths widen from SQLSMALLINT to SQLINTEGER with their sign, so SQL_NTS still reaches
// InText as SQL_NTS. A null user or password becomes the empty text, so ConnectDataSource can't
// tell one left out from an empty one.
template <class Char>
SQLRETURN Connect(SQLHDBC dbc, Char* dsn, SQLSMALLINT dsnLength, Char* user, SQLSMALLINT userLength,
                  Char* password, SQLSMALLINT passwordLength) {
  return OnConnection(dbc, [&](Connection& conn) {
    return ConnectDataSource(conn, InText(dsn, dsnLength), InText(user, userLength),
                             InText(password, passwordLength));
  });
}

// The capacity counts characters: a wide buffer given as 1024 has room for 1024 UTF-16 units,
// which is 2048 bytes.
template <class Char>
SQLRETURN DriverConnect(SQLHDBC dbc, Char* in, SQLSMALLINT inLength, Char* out,
                        SQLSMALLINT outCapacity, SQLSMALLINT* outLength, SQLUSMALLINT completion) {
  return OnConnection(dbc, [&](Connection& conn) {
    return ConnectWithString(conn, InText(in, inLength), completion,
                             Out<Char>(out, outCapacity, Unit::kCharacters), outLength);
  });
}

// The attribute decides whether the answer is a number or a text, so the same pointer goes on
// twice, once untyped and once as a text target. Capacity is in bytes even for wide text: 20 bytes
// hold nine UTF-16 units and the terminator.
template <class Char>
SQLRETURN GetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER capacity,
                         SQLINTEGER* length) {
  return OnConnection(dbc, [&](Connection& conn) {
    return conn.GetAttr(attribute, value, Out<Char>(value, capacity, Unit::kBytes), length);
  });
}

template <class Char>
SQLRETURN GetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT capacity,
                  SQLSMALLINT* length) {
  return OnConnection(dbc, [&](Connection& conn) {
    // The qualified name means the function of the enclosing namespace, not this template; the
    // catalog calls below do the same.
    return odbc::GetInfo(conn, type, value, Out<Char>(value, capacity, Unit::kBytes), length);
  });
}

// The text passes through UTF-8 on its way back, so a lone surrogate in wide input returns as
// U+FFFD.
template <class Char>
SQLRETURN NativeSql(SQLHDBC dbc, Char* in, SQLINTEGER inLength, Char* out, SQLINTEGER outCapacity,
                    SQLINTEGER* outLength) {
  return OnConnection(dbc, [&](Connection& conn) {
    // Statements go to the server as written: no escape clause is rewritten.
    return WriteAnswer(conn.diag(), InText(in, inLength),
                       Out<Char>(out, outCapacity, Unit::kCharacters), outLength);
  });
}

template <class Char>
SQLRETURN ExecDirect(SQLHSTMT stmt, Char* text, SQLINTEGER length) {
  return OnStatement(stmt, [&](Statement& s) { return s.ExecDirect(InText(text, length)); });
}

// InText gives a string of its own, so the application may reuse its buffer after the call. That
// string is a temporary which ends with this statement: a view of it must not be kept for the
// later execution.
template <class Char>
SQLRETURN Prepare(SQLHSTMT stmt, Char* text, SQLINTEGER length) {
  return OnStatement(stmt, [&](Statement& s) { return s.Prepare(InText(text, length)); });
}

// The name's capacity is in characters here but in bytes in ColAttribute: the same wide buffer of
// 64 units is 64 here and 128 there.
template <class Char>
SQLRETURN DescribeCol(SQLHSTMT stmt, SQLUSMALLINT number, Char* name, SQLSMALLINT capacity,
                      SQLSMALLINT* nameLength, SQLSMALLINT* type, SQLULEN* size,
                      SQLSMALLINT* digits, SQLSMALLINT* nullable) {
  return OnStatement(stmt, [&](Statement& s) {
    return s.DescribeCol(number, Out<Char>(name, capacity, Unit::kCharacters), nameLength, type,
                         size, digits, nullable);
  });
}

// The field decides whether the answer goes to `text` or to `numeric`, so both targets are handed
// on.
template <class Char>
SQLRETURN ColAttribute(SQLHSTMT stmt, SQLUSMALLINT number, SQLUSMALLINT field, SQLPOINTER text,
                       SQLSMALLINT capacity, SQLSMALLINT* length, SQLLEN* numeric) {
  return OnStatement(stmt, [&](Statement& s) {
    return s.ColAttribute(number, field, Out<Char>(text, capacity, Unit::kBytes), length, numeric);
  });
}

template <class Char>
SQLRETURN GetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, Char* state,
                     SQLINTEGER* native, Char* message, SQLSMALLINT capacity, SQLSMALLINT* length) {
  return WithDiagnostics(type, handle, [&](Diagnostics& diag, const SQLLEN*) {
    // SQLGetDiagRec has no capacity argument for the state: the buffer must hold the five
    // characters of an SQLSTATE and the terminator, hence 6, which is 12 bytes in the wide form.
    return diag.GetRec(number, Out<Char>(state, 6, Unit::kCharacters), native,
                       Out<Char>(message, capacity, Unit::kCharacters), length);
  });
}

template <class Char>
SQLRETURN GetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLSMALLINT field,
                       SQLPOINTER info, SQLSMALLINT capacity, SQLSMALLINT* length) {
  return WithDiagnostics(type, handle, [&](Diagnostics& diag, const SQLLEN* rowCount) {
    return diag.GetField(number, field, info, Out<Char>(info, capacity, Unit::kBytes), length,
                         rowCount);
  });
}

// CatalogText stands here instead of InText, which would make a null pointer and an empty text the
// same. For SQLTables they differ: a null schema sets no restriction, while an empty one asks for
// tables without a schema.
template <class Char>
SQLRETURN Tables(SQLHSTMT stmt, Char* catalog, SQLSMALLINT catalogLength, Char* schema,
                 SQLSMALLINT schemaLength, Char* table, SQLSMALLINT tableLength, Char* types,
                 SQLSMALLINT typesLength) {
  return OnStatement(stmt, [&](Statement& s) {
    return odbc::Tables(s, CatalogText(catalog, catalogLength), CatalogText(schema, schemaLength),
                        CatalogText(table, tableLength), CatalogText(types, typesLength));
  });
}

template <class Char>
SQLRETURN Columns(SQLHSTMT stmt, Char* catalog, SQLSMALLINT catalogLength, Char* schema,
                  SQLSMALLINT schemaLength, Char* table, SQLSMALLINT tableLength, Char* column,
                  SQLSMALLINT columnLength) {
  return OnStatement(stmt, [&](Statement& s) {
    return odbc::Columns(s, CatalogText(catalog, catalogLength), CatalogText(schema, schemaLength),
                         CatalogText(table, tableLength), CatalogText(column, columnLength));
  });
}

template <class Char>
SQLRETURN PrimaryKeys(SQLHSTMT stmt, Char* catalog, SQLSMALLINT catalogLength, Char* schema,
                      SQLSMALLINT schemaLength, Char* table, SQLSMALLINT tableLength) {
  return OnStatement(stmt, [&](Statement& s) {
    return odbc::PrimaryKeys(s, CatalogText(catalog, catalogLength),
                             CatalogText(schema, schemaLength), CatalogText(table, tableLength));
  });
}

// `unique` goes on as it came. The other option of SQLStatistics, how accurate the page counts
// must be, has no parameter here and so can't change the answer.
template <class Char>
SQLRETURN Statistics(SQLHSTMT stmt, Char* catalog, SQLSMALLINT catalogLength, Char* schema,
                     SQLSMALLINT schemaLength, Char* table, SQLSMALLINT tableLength,
                     SQLUSMALLINT unique) {
  return OnStatement(stmt, [&](Statement& s) {
    return odbc::Statistics(s, CatalogText(catalog, catalogLength),
                            CatalogText(schema, schemaLength), CatalogText(table, tableLength),
                            unique);
  });
}

// The calls without text, which have a wide form all the same.
SQLRETURN SetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value);
SQLRETURN SetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value);
SQLRETURN GetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER* length);
SQLRETURN GetTypeInfo(SQLHSTMT stmt, SQLSMALLINT type);
// Their texts name nothing the answers depend on.
SQLRETURN ForeignKeys(SQLHSTMT stmt);
SQLRETURN SpecialColumns(SQLHSTMT stmt);

}  // namespace qob::odbc::calls
