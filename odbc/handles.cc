/*
 * Connects the ODBC entry points to the objects behind their handles. The two connect functions
 * gather attributes from the caller's arguments and the data source, then pass them to
 * Connection::Connect. The functions in `calls` take raw handles and run one method or catalog
 * function through OnConnection or OnStatement.
 */
#include "odbc/handles.h"

#include "odbc/text_calls.h"

namespace qob::odbc {

SQLRETURN ConnectDataSource(Connection& conn, const std::string& dsn, const std::string& user,
                            const std::string& password) {
  Attributes attributes;
  // Entries already present win over merged ones, so the arguments go in before the data source.
  // An empty user or password is left out, which lets the data source's own entry apply.
  if (!user.empty()) attributes.Add("UID", user);
  if (!password.empty()) attributes.Add("PWD", password);
  attributes.Add("DSN", dsn);
  attributes.Merge(Attributes::FromDataSource(dsn));
  return conn.Connect(attributes);
}

SQLRETURN ConnectWithString(Connection& conn, const std::string& connectionString,
                            SQLUSMALLINT completion, const TextOut& out, SQLSMALLINT* outLength) {
  if (completion != SQL_DRIVER_NOPROMPT && completion != SQL_DRIVER_COMPLETE &&
      completion != SQL_DRIVER_COMPLETE_REQUIRED && completion != SQL_DRIVER_PROMPT) {
    return conn.diag().Error("HY110", "Invalid driver completion");
  }
  // There is no dialog to prompt with: every completion works from what is given.
  sql::Result<Attributes> attributes = Attributes::Parse(connectionString);
  if (!attributes.ok()) return conn.diag().Error("08001", attributes.error().message());
  // Attributes in the string win over the data source's entries.
  if (auto dsn = attributes->Get("DSN")) attributes->Merge(Attributes::FromDataSource(*dsn));
  const SQLRETURN rc = conn.Connect(*attributes);
  if (!SQL_SUCCEEDED(rc)) return rc;
  // Written only once the connection is made. If writing gives anything but SQL_SUCCESS, that code
  // is returned; otherwise the code from Connect is kept, so a warning from it is not lost.
  const SQLRETURN written = WriteAnswer(conn.diag(), connectionString, out, outLength);
  return written != SQL_SUCCESS ? written : rc;
}

}  // namespace qob::odbc

namespace qob::odbc::calls {

SQLRETURN SetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value) {
  return OnConnection(dbc, [&](Connection& conn) { return conn.SetAttr(attribute, value); });
}

SQLRETURN SetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value) {
  return OnStatement(stmt, [&](Statement& s) { return s.SetAttr(attribute, value); });
}

SQLRETURN GetStmtAttr(SQLHSTMT stmt, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER* length) {
  return OnStatement(stmt, [&](Statement& s) { return s.GetAttr(attribute, value, length); });
}

SQLRETURN GetTypeInfo(SQLHSTMT stmt, SQLSMALLINT type) {
  // The `odbc::` is needed: inside this namespace the plain name would find this wrapper instead
  // of the catalog function.
  return OnStatement(stmt, [&](Statement& s) { return odbc::GetTypeInfo(s, type); });
}

SQLRETURN ForeignKeys(SQLHSTMT stmt) {
  return OnStatement(stmt, [](Statement& s) { return odbc::ForeignKeys(s); });
}

SQLRETURN SpecialColumns(SQLHSTMT stmt) {
  return OnStatement(stmt, [](Statement& s) { return odbc::SpecialColumns(s); });
}

}  // namespace qob::odbc::calls
