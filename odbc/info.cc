/*
 * Answers an application's questions about the driver: its properties and the functions it offers.
 * GetInfo first handles the answers that come from the connection or the package version, then
 * looks up the rest in a constant table, where each entry also says in which form it is written.
 * GetFunctions builds its answers from one list of function ids, so offering another function
 * there takes a single new entry.
 */
#include "odbc/info.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "odbc/connection.h"

namespace qob::odbc {
namespace {

// The functions the library exports (each in its ANSI and wide form where ODBC has both).
constexpr std::array<SQLUSMALLINT, 45> kFunctions = {
    SQL_API_SQLALLOCHANDLE,   SQL_API_SQLFREEHANDLE,     SQL_API_SQLSETENVATTR,
    SQL_API_SQLGETENVATTR,    SQL_API_SQLCONNECT,        SQL_API_SQLDRIVERCONNECT,
    SQL_API_SQLDISCONNECT,    SQL_API_SQLSETCONNECTATTR, SQL_API_SQLGETCONNECTATTR,
    SQL_API_SQLGETINFO,       SQL_API_SQLGETFUNCTIONS,   SQL_API_SQLENDTRAN,
    SQL_API_SQLEXECDIRECT,    SQL_API_SQLPREPARE,        SQL_API_SQLEXECUTE,
    SQL_API_SQLBINDPARAMETER, SQL_API_SQLNUMPARAMS,      SQL_API_SQLPARAMDATA,
    SQL_API_SQLPUTDATA,       SQL_API_SQLROWCOUNT,       SQL_API_SQLMORERESULTS,
    SQL_API_SQLCANCEL,        SQL_API_SQLCLOSECURSOR,    SQL_API_SQLFREESTMT,
    SQL_API_SQLNUMRESULTCOLS, SQL_API_SQLDESCRIBECOL,    SQL_API_SQLCOLATTRIBUTE,
    SQL_API_SQLBINDCOL,       SQL_API_SQLFETCH,          SQL_API_SQLFETCHSCROLL,
    SQL_API_SQLGETDATA,       SQL_API_SQLGETDIAGREC,     SQL_API_SQLGETDIAGFIELD,
    SQL_API_SQLGETTYPEINFO,   SQL_API_SQLTABLES,         SQL_API_SQLCOLUMNS,
    SQL_API_SQLSETSTMTATTR,   SQL_API_SQLGETSTMTATTR,    SQL_API_SQLNATIVESQL,
    SQL_API_SQLDESCRIBEPARAM, SQL_API_SQLPRIMARYKEYS,    SQL_API_SQLSTATISTICS,
    SQL_API_SQLFOREIGNKEYS,   SQL_API_SQLSPECIALCOLUMNS, SQL_API_SQLEXTENDEDFETCH,
};

// The form in which an answer reaches the application: text, a 16-bit number or a 32-bit number.
// ODBC fixes the form for each information type, so an entry with the wrong kind would write the
// wrong number of bytes into the application's buffer.
enum class Kind { kText, kSmall, kInteger };

// One entry of the table below. `kind` tells which of `text` and `number` holds the answer; the
// other one is left empty or 0. The text is only a view, so it has to refer to storage that lasts
// as long as the table, as string literals do.
struct Info {
  SQLUSMALLINT type;
  Kind kind;
  std::string_view text;
  SQLUINTEGER number;
};

// Being constexpr, this and the two helpers after it let the whole table be a compile-time
// constant. They also tie each kind to the field it uses, so an entry cannot name one and fill the
// other.
constexpr Info Text(SQLUSMALLINT type, std::string_view text) {
  return {type, Kind::kText, text, 0};
}
// The parameter is 16 bits wide although the entry stores 32, so GetInfo can narrow the number
// again without losing anything.
constexpr Info Small(SQLUSMALLINT type, SQLUSMALLINT n) { return {type, Kind::kSmall, {}, n}; }
constexpr Info Integer(SQLUSMALLINT type, SQLUINTEGER n) { return {type, Kind::kInteger, {}, n}; }

// What does not depend on the connection. Escape clauses ({fn ...}, {d ...}) are not
// rewritten, so no scalar function or conversion is offered through them.
constexpr Info kInfo[] = {
    Text(SQL_DRIVER_ODBC_VER, "03.51"),
    Text(SQL_DBMS_NAME, "QOB"),
    // The service reports no version of its own; this is its protocol's, odbc.v1.
    Text(SQL_DBMS_VER, "01.00.0000"),
    Text(SQL_IDENTIFIER_QUOTE_CHAR, "`"),
    Text(SQL_SEARCH_PATTERN_ESCAPE, "\\"),
    Text(SQL_CATALOG_NAME, "N"),
    Text(SQL_CATALOG_NAME_SEPARATOR, ""),
    Text(SQL_CATALOG_TERM, ""),
    Text(SQL_SCHEMA_TERM, ""),
    Text(SQL_TABLE_TERM, "table"),
    Text(SQL_PROCEDURE_TERM, ""),
    Text(SQL_ACCESSIBLE_TABLES, "Y"),
    Text(SQL_ACCESSIBLE_PROCEDURES, "N"),
    Text(SQL_PROCEDURES, "N"),
    Text(SQL_DATA_SOURCE_READ_ONLY, "N"),
    Text(SQL_EXPRESSIONS_IN_ORDERBY, "Y"),
    Text(SQL_MULT_RESULT_SETS, "N"),
    Text(SQL_MULTIPLE_ACTIVE_TXN, "Y"),
    Text(SQL_OUTER_JOINS, "Y"),
    Text(SQL_ORDER_BY_COLUMNS_IN_SELECT, "N"),
    Text(SQL_COLUMN_ALIAS, "Y"),
    Text(SQL_LIKE_ESCAPE_CLAUSE, "Y"),
    Text(SQL_MAX_ROW_SIZE_INCLUDES_LONG, "Y"),
    Text(SQL_NEED_LONG_DATA_LEN, "N"),
    Text(SQL_ROW_UPDATES, "N"),
    Text(SQL_DESCRIBE_PARAMETER, "Y"),
    Text(SQL_INTEGRITY, "N"),
    Text(SQL_KEYWORDS, ""),
    Text(SQL_SPECIAL_CHARACTERS, ""),
    Text(SQL_COLLATION_SEQ, ""),
    Text(SQL_XOPEN_CLI_YEAR, "1995"),
    // Statements beyond the one whose rows stream have their results held on the client.
    Small(SQL_MAX_CONCURRENT_ACTIVITIES, 0),
    Small(SQL_MAX_DRIVER_CONNECTIONS, 0),
    Small(SQL_TXN_CAPABLE, SQL_TC_ALL),
    Small(SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CB_CLOSE),
    Small(SQL_CURSOR_ROLLBACK_BEHAVIOR, SQL_CB_CLOSE),
    Small(SQL_IDENTIFIER_CASE, SQL_IC_MIXED),
    Small(SQL_QUOTED_IDENTIFIER_CASE, SQL_IC_SENSITIVE),
    Small(SQL_NULL_COLLATION, SQL_NC_LOW),
    Small(SQL_CONCAT_NULL_BEHAVIOR, SQL_CB_NULL),
    Small(SQL_CORRELATION_NAME, SQL_CN_ANY),
    Small(SQL_NON_NULLABLE_COLUMNS, SQL_NNC_NON_NULL),
    Small(SQL_GROUP_BY, SQL_GB_GROUP_BY_CONTAINS_SELECT),
    Small(SQL_FILE_USAGE, SQL_FILE_NOT_SUPPORTED),
    Small(SQL_CATALOG_LOCATION, 0),
    Small(SQL_ODBC_API_CONFORMANCE, SQL_OAC_LEVEL1),
    Small(SQL_ODBC_SQL_CONFORMANCE, SQL_OSC_MINIMUM),
    Small(SQL_ODBC_SAG_CLI_CONFORMANCE, SQL_OSCC_COMPLIANT),
    Small(SQL_MAX_COLUMN_NAME_LEN, 0),
    Small(SQL_MAX_TABLE_NAME_LEN, 0),
    Small(SQL_MAX_SCHEMA_NAME_LEN, 0),
    Small(SQL_MAX_CATALOG_NAME_LEN, 0),
    Small(SQL_MAX_CURSOR_NAME_LEN, 0),
    Small(SQL_MAX_PROCEDURE_NAME_LEN, 0),
    Small(SQL_MAX_USER_NAME_LEN, 0),
    Small(SQL_MAX_IDENTIFIER_LEN, 128),
    Small(SQL_MAX_COLUMNS_IN_GROUP_BY, 0),
    Small(SQL_MAX_COLUMNS_IN_INDEX, 0),
    Small(SQL_MAX_COLUMNS_IN_ORDER_BY, 0),
    Small(SQL_MAX_COLUMNS_IN_SELECT, 0),
    Small(SQL_MAX_COLUMNS_IN_TABLE, 0),
    Small(SQL_MAX_TABLES_IN_SELECT, 0),
    Small(SQL_ACTIVE_ENVIRONMENTS, 0),
    Integer(SQL_GETDATA_EXTENSIONS, SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND),
    Integer(SQL_SCROLL_OPTIONS, SQL_SO_FORWARD_ONLY | SQL_SO_STATIC),
    Integer(SQL_FETCH_DIRECTION, SQL_FD_FETCH_NEXT | SQL_FD_FETCH_FIRST | SQL_FD_FETCH_LAST |
                                     SQL_FD_FETCH_PRIOR | SQL_FD_FETCH_ABSOLUTE |
                                     SQL_FD_FETCH_RELATIVE),
    Integer(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT),
    Integer(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2,
            SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_MAX_ROWS_SELECT),
    Integer(SQL_STATIC_CURSOR_ATTRIBUTES1, SQL_CA1_NEXT | SQL_CA1_ABSOLUTE | SQL_CA1_RELATIVE),
    Integer(SQL_STATIC_CURSOR_ATTRIBUTES2,
            SQL_CA2_READ_ONLY_CONCURRENCY | SQL_CA2_MAX_ROWS_SELECT | SQL_CA2_CRC_EXACT),
    Integer(SQL_KEYSET_CURSOR_ATTRIBUTES1, 0),
    Integer(SQL_KEYSET_CURSOR_ATTRIBUTES2, 0),
    Integer(SQL_DYNAMIC_CURSOR_ATTRIBUTES1, 0),
    Integer(SQL_DYNAMIC_CURSOR_ATTRIBUTES2, 0),
    Integer(SQL_TXN_ISOLATION_OPTION, SQL_TXN_READ_UNCOMMITTED | SQL_TXN_READ_COMMITTED |
                                          SQL_TXN_REPEATABLE_READ | SQL_TXN_SERIALIZABLE),
    Integer(SQL_DEFAULT_TXN_ISOLATION, SQL_TXN_READ_COMMITTED),
    Integer(SQL_CURSOR_SENSITIVITY, SQL_INSENSITIVE),
    Integer(SQL_BATCH_SUPPORT, 0),
    Integer(SQL_BATCH_ROW_COUNT, 0),
    Integer(SQL_PARAM_ARRAY_ROW_COUNTS, SQL_PARC_NO_BATCH),
    Integer(SQL_PARAM_ARRAY_SELECTS, SQL_PAS_NO_SELECT),
    Integer(SQL_ASYNC_MODE, SQL_AM_NONE),
    Integer(SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, 0),
    Integer(SQL_ODBC_INTERFACE_CONFORMANCE, SQL_OIC_CORE),
    Integer(SQL_SQL_CONFORMANCE, SQL_SC_SQL92_ENTRY),
    Integer(SQL_CATALOG_USAGE, 0),
    Integer(SQL_SCHEMA_USAGE, 0),
    Integer(SQL_STRING_FUNCTIONS, 0),
    Integer(SQL_NUMERIC_FUNCTIONS, 0),
    Integer(SQL_TIMEDATE_FUNCTIONS, 0),
    Integer(SQL_SYSTEM_FUNCTIONS, 0),
    Integer(SQL_CONVERT_FUNCTIONS, 0),
    Integer(SQL_TIMEDATE_ADD_INTERVALS, 0),
    Integer(SQL_TIMEDATE_DIFF_INTERVALS, 0),
    Integer(SQL_DATETIME_LITERALS, 0),
    Integer(SQL_AGGREGATE_FUNCTIONS, SQL_AF_ALL),
    Integer(SQL_SUBQUERIES, SQL_SQ_CORRELATED_SUBQUERIES | SQL_SQ_COMPARISON | SQL_SQ_EXISTS |
                                SQL_SQ_IN | SQL_SQ_QUANTIFIED),
    Integer(SQL_UNION, SQL_U_UNION | SQL_U_UNION_ALL),
    Integer(SQL_OJ_CAPABILITIES, SQL_OJ_LEFT | SQL_OJ_NESTED | SQL_OJ_NOT_ORDERED | SQL_OJ_INNER |
                                     SQL_OJ_ALL_COMPARISON_OPS),
    Integer(SQL_ALTER_TABLE, SQL_AT_ADD_COLUMN),
    Integer(SQL_CREATE_TABLE, SQL_CT_CREATE_TABLE),
    Integer(SQL_DROP_TABLE, SQL_DT_DROP_TABLE),
    Integer(SQL_CREATE_VIEW, SQL_CV_CREATE_VIEW),
    Integer(SQL_DROP_VIEW, SQL_DV_DROP_VIEW),
    Integer(SQL_DDL_INDEX, SQL_DI_CREATE_INDEX | SQL_DI_DROP_INDEX),
    Integer(SQL_INDEX_KEYWORDS, SQL_IK_NONE),
    Integer(SQL_INSERT_STATEMENT, SQL_IS_INSERT_LITERALS | SQL_IS_INSERT_SEARCHED),
    Integer(SQL_POS_OPERATIONS, 0),
    Integer(SQL_LOCK_TYPES, 0),
    Integer(SQL_STATIC_SENSITIVITY, 0),
    Integer(SQL_BOOKMARK_PERSISTENCE, 0),
    Integer(SQL_INFO_SCHEMA_VIEWS, 0),
    Integer(SQL_MAX_STATEMENT_LEN, 0),
    Integer(SQL_MAX_ROW_SIZE, 0),
    Integer(SQL_MAX_CHAR_LITERAL_LEN, 0),
    Integer(SQL_MAX_BINARY_LITERAL_LEN, 0),
    Integer(SQL_MAX_INDEX_SIZE, 0),
    Integer(SQL_DTC_TRANSITION_COST, 0),
};

// The package version as ODBC writes versions: 1.1.0 becomes "01.01.0000".
std::string DriverVersion() {
  // A part that cannot be read keeps its 0: a version of "1.2" would become "01.02.0000".
  int major = 0, minor = 0, patch = 0;
  std::sscanf(QOB_ODBC_VERSION, "%d.%d.%d", &major, &minor, &patch);
  // The usual result, such as "01.01.0000", takes 10 characters and a terminator. Larger numbers
  // widen their fields, and snprintf then cuts the text at 15 characters instead of writing past
  // the end.
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", major, minor, patch);
  return text;
}

}  // namespace

// Answers one information type. Text goes out through `text` and numbers through `value`, so for
// each type only one of the two is used, while `length` is passed on in both cases. Failures are
// recorded in the connection's diagnostics.
SQLRETURN GetInfo(Connection& connection, SQLUSMALLINT infoType, SQLPOINTER value,
                  const TextOut& text, SQLSMALLINT* length) {
  Diagnostics& diag = connection.diag();
  const DataSource& source = connection.source();
  // These are handled ahead of the table, which can hold only compile-time constants: the version
  // is formatted on each call, and the last four names belong to the data source of this
  // connection.
  switch (infoType) {
    case SQL_DRIVER_NAME:
      return WriteAnswer(diag, "libqobodbc.so", text, length);
    case SQL_DRIVER_VER:
      return WriteAnswer(diag, DriverVersion(), text, length);
    case SQL_DATA_SOURCE_NAME:
      return WriteAnswer(diag, source.name, text, length);
    case SQL_SERVER_NAME:
      return WriteAnswer(diag, source.server, text, length);
    case SQL_DATABASE_NAME:
      return WriteAnswer(diag, source.database, text, length);
    case SQL_USER_NAME:
      return WriteAnswer(diag, source.user, text, length);
    default:
      break;
  }
  // The table is searched in order and the first match is taken, so its entries need no sorting,
  // but a second entry for the same type would have no effect.
  const Info* info = std::find_if(std::begin(kInfo), std::end(kInfo),
                                  [&](const Info& i) { return i.type == infoType; });
  // A type found neither in the switch nor in the table is an error for the application, not an
  // empty answer. A new property therefore needs an entry before it can be asked for.
  if (info == std::end(kInfo)) return diag.Error("HY096", "Information type out of range");
  switch (info->kind) {
    case Kind::kText:
      return WriteAnswer(diag, info->text, text, length);
    case Kind::kSmall:
      // ODBC defines these answers as two bytes. Passing the stored 32-bit number unchanged would
      // not match the buffer the application provides for them.
      return WriteNumber(value, static_cast<SQLUSMALLINT>(info->number), length);
    case Kind::kInteger:
      return WriteNumber(value, info->number, length);
  }
  // Every kind returns from the switch above, so this line only gives the function a result on the
  // path where no case matches.
  return SQL_ERROR;
}

// Answers in one of three shapes, chosen by `function`: a bitmap of all functions, an array of 100
// flags, or one flag for a single function. The caller's buffer must have room for the shape it
// asks for, as its size is not passed. A null buffer gives SQL_ERROR with no diagnostic, since
// there is no handle here to record one on.
SQLRETURN GetFunctions(SQLUSMALLINT function, SQLUSMALLINT* supported) {
  if (supported == nullptr) return SQL_ERROR;
  // Used for the single-function shape. An id that is not in the list, even one ODBC does not
  // define, is answered with SQL_FALSE and is not an error.
  const auto offered = [](SQLUSMALLINT id) {
    return std::find(kFunctions.begin(), kFunctions.end(), id) != kFunctions.end();
  };
  if (function == SQL_API_ODBC3_ALL_FUNCTIONS) {
    // The loop below only sets bits, so the words have to start at zero; otherwise whatever the
    // application's buffer held would look like supported functions.
    std::fill_n(supported, SQL_API_ODBC3_ALL_FUNCTIONS_SIZE, 0);
    // The id divided by 16 picks the word and the remainder picks the bit, the layout that the
    // SQL_FUNC_EXISTS macro reads. SQL_API_SQLFETCHSCROLL is 1021, which gives word 63 and bit 13.
    for (SQLUSMALLINT id : kFunctions)
      supported[id >> 4] |= static_cast<SQLUSMALLINT>(1 << (id & 0xF));
    return SQL_SUCCESS;
  }
  if (function == SQL_API_ALL_FUNCTIONS) {
    // The older ODBC 2 shape has one element per function, indexed directly by id, and is cleared
    // first for the same reason as the bitmap.
    std::fill_n(supported, 100, 0);
    for (SQLUSMALLINT id : kFunctions) {
      // Ids from 100 up, such as 1001 for SQL_API_SQLALLOCHANDLE, have no place in this shape and
      // are left out. Without the test they would be written past the end of the application's
      // array.
      if (id < 100) supported[id] = SQL_TRUE;
    }
    return SQL_SUCCESS;
  }
  *supported = offered(function) ? SQL_TRUE : SQL_FALSE;
  return SQL_SUCCESS;
}

}  // namespace qob::odbc
