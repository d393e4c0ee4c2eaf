// Describing a cursor's columns and handing its rows out: bound buffers, row arrays and
// SQLGetData.

#include <algorithm>
#include <utility>

#include "odbc/buffer_layout.h"
#include "odbc/connection.h"
#include "odbc/statement.h"

namespace qob::odbc {
namespace {

SQLRETURN NumberAnswer(SQLLEN* numeric, SQLLEN value) {
  if (numeric != nullptr) *numeric = value;
  return SQL_SUCCESS;
}

}  // namespace

// Turns a 1-based ODBC column number into its column. On failure it records the diagnostic itself
// and returns null, so callers only have to return SQL_ERROR. The pointer leads into the columns
// of result_, so it must not be kept after that result is gone.
const Column* Statement::ColumnAt(SQLUSMALLINT number) {
  if (!result_) {
    diag_.Add(prepared_ ? "HY010" : "24000",
              prepared_ ? "The statement must run before its columns can be described"
                        : "Invalid cursor state");
    return nullptr;
  }
  if (number == 0 || number > result_->columns().size()) {
    diag_.Add("07009", "Invalid descriptor index");
    return nullptr;
  }
  return &result_->columns()[number - 1];
}

// Having no result is not an error here, unlike in ColumnAt: the count is then 0.
SQLRETURN Statement::NumResultCols(SQLSMALLINT* count) {
  if (count != nullptr) {
    *count = result_ ? static_cast<SQLSMALLINT>(result_->columns().size()) : SQLSMALLINT{0};
  }
  return SQL_SUCCESS;
}

// Every output but the name is skipped when its pointer is null. The name is written last, so the
// return code of WriteAnswer becomes that of the call, with the other outputs already filled.
SQLRETURN Statement::DescribeCol(SQLUSMALLINT number, const TextOut& name, SQLSMALLINT* nameLength,
                                 SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                                 SQLSMALLINT* nullable) {
  const Column* column = ColumnAt(number);
  if (column == nullptr) return SQL_ERROR;
  if (type != nullptr) *type = TypeForVersion(column->type->sqlType, conn_.odbcVersion());
  if (size != nullptr) *size = column->size;
  if (digits != nullptr) *digits = column->type->decimalDigits;
  if (nullable != nullptr) *nullable = column->nullable;
  return WriteAnswer(diag_, column->name, name, nameLength);
}

SQLRETURN Statement::ColAttribute(SQLUSMALLINT number, SQLUSMALLINT field, const TextOut& text,
                                  SQLSMALLINT* length, SQLLEN* numeric) {
  // The count belongs to the whole result, so it is answered before ColumnAt can object to the
  // column number: column 0 is fine here, and with no result the answer is 0.
  if (field == SQL_DESC_COUNT || field == SQL_COLUMN_COUNT) {
    return NumberAnswer(numeric, result_ ? static_cast<SQLLEN>(result_->columns().size()) : 0);
  }
  const Column* column = ColumnAt(number);
  if (column == nullptr) return SQL_ERROR;
  const TypeInfo& type = *column->type;
  switch (field) {
    case SQL_DESC_NAME:
    case SQL_COLUMN_NAME:
    case SQL_DESC_LABEL:
    case SQL_DESC_BASE_COLUMN_NAME:
      return WriteAnswer(diag_, column->name, text, length);
    case SQL_DESC_TABLE_NAME:
    case SQL_DESC_BASE_TABLE_NAME:
      return WriteAnswer(diag_, column->table, text, length);
    case SQL_DESC_CATALOG_NAME:
    case SQL_DESC_SCHEMA_NAME:
      return WriteAnswer(diag_, "", text, length);
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_LOCAL_TYPE_NAME:
      return WriteAnswer(diag_, type.name, text, length);
    case SQL_DESC_LITERAL_PREFIX:
      return WriteAnswer(diag_, type.literalPrefix, text, length);
    case SQL_DESC_LITERAL_SUFFIX:
      return WriteAnswer(diag_, type.literalSuffix, text, length);
    case SQL_DESC_CONCISE_TYPE:
      return NumberAnswer(numeric, TypeForVersion(type.sqlType, conn_.odbcVersion()));
    case SQL_DESC_TYPE:
      // ODBC splits date and time types in two: the verbose type says that it is one, and the
      // interval code below says which. The concise type above holds both in a single number.
      return NumberAnswer(numeric, VerboseType(type.sqlType));
    case SQL_DESC_DATETIME_INTERVAL_CODE:
      return NumberAnswer(numeric, DatetimeSubcode(type.sqlType));
    case SQL_DESC_LENGTH:
    case SQL_COLUMN_PRECISION:
      return NumberAnswer(numeric, static_cast<SQLLEN>(column->size));
    case SQL_DESC_PRECISION:
      // For date and time types, precision means the digits of the fractional seconds; for the
      // rest it is the column size.
      return NumberAnswer(numeric, IsDatetime(type.sqlType) ? type.decimalDigits
                                                            : static_cast<SQLLEN>(column->size));
    case SQL_DESC_OCTET_LENGTH:
    case SQL_COLUMN_LENGTH:
      return NumberAnswer(numeric, OctetLength(type, column->size));
    case SQL_DESC_SCALE:
    case SQL_COLUMN_SCALE:
      return NumberAnswer(numeric, type.decimalDigits);
    case SQL_DESC_DISPLAY_SIZE:
      return NumberAnswer(numeric, DisplaySize(type, column->size));
    case SQL_DESC_NULLABLE:
    case SQL_COLUMN_NULLABLE:
      return NumberAnswer(numeric, column->nullable);
    case SQL_DESC_UNSIGNED:
      // A type with radix 0 also counts as unsigned, which is the answer ODBC defines for columns
      // that are not numeric.
      return NumberAnswer(numeric, type.isUnsigned || type.radix == 0 ? SQL_TRUE : SQL_FALSE);
    case SQL_DESC_NUM_PREC_RADIX:
      return NumberAnswer(numeric, type.radix);
    case SQL_DESC_CASE_SENSITIVE:
      return NumberAnswer(numeric, type.caseSensitive ? SQL_TRUE : SQL_FALSE);
    case SQL_DESC_SEARCHABLE:
      // SQL_PRED_SEARCHABLE allows every comparison including LIKE; SQL_PRED_BASIC allows all of
      // them except LIKE.
      return NumberAnswer(numeric, type.caseSensitive ? SQL_PRED_SEARCHABLE : SQL_PRED_BASIC);
    case SQL_DESC_UNNAMED:
      return NumberAnswer(numeric, column->name.empty() ? SQL_UNNAMED : SQL_NAMED);
    case SQL_DESC_FIXED_PREC_SCALE:
    case SQL_DESC_AUTO_UNIQUE_VALUE:
      return NumberAnswer(numeric, SQL_FALSE);
    case SQL_DESC_UPDATABLE:
      return NumberAnswer(numeric, SQL_ATTR_READWRITE_UNKNOWN);
    default:
      return diag_.Error("HY091", "Invalid descriptor field identifier");
  }
}

// Only remembers the binding. WriteBoundRow writes through its pointers on each later fetch, so
// the application's buffers must stay valid until the column is unbound or bound again. The number
// is not checked against a result, and a binding past the last column is passed over when rows are
// written.
SQLRETURN Statement::BindCol(SQLUSMALLINT number, const ColumnBinding& binding) {
  if (number == 0)
    return diag_.Error("07009", "Invalid descriptor index: bookmarks are not offered");
  if (binding.cType != SQL_C_DEFAULT && !IsSupportedCType(binding.cType)) {
    return diag_.Error("HY003", "Invalid application buffer type");
  }
  // Index 0 stays unused so that column numbers index directly: binding column 3 first makes four
  // entries, with 1 and 2 left unbound.
  if (bindings_.size() <= number) bindings_.resize(number + 1);
  // Both pointers must be null to unbind. Null data with an indicator remains a binding.
  if (binding.data == nullptr && binding.indicator == nullptr) {
    bindings_[number].reset();  // unbinds the column
  } else {
    bindings_[number] = binding;
  }
  return SQL_SUCCESS;
}

// Turns a conversion outcome into a return code, adding a diagnostic for everything but kOk. The
// error flag in the outcome's text decides between failure and warning.
SQLRETURN Statement::Report(Outcome outcome, SQLLEN row, SQLINTEGER column) {
  if (outcome == Outcome::kOk) return SQL_SUCCESS;
  const OutcomeText text = Describe(outcome);
  diag_.Add(text.sqlstate, std::string(text.message), row, column);
  return text.error ? SQL_ERROR : SQL_SUCCESS_WITH_INFO;
}

// Converts the current row of result_ into the bound buffers, at the 0-based position `row` of the
// application's row array. A column that fails does not stop the ones after it. The returned
// status is the worst one met: an error is not lowered by a later warning.
SQLUSMALLINT Statement::WriteBoundRow(size_t row) {
  SQLUSMALLINT status = SQL_ROW_SUCCESS;
  // Both sizes include the unused index 0: with 3 result columns the limit is at most 4, and the
  // loop covers columns 1 to 3.
  const size_t columns = std::min(bindings_.size(), result_->columns().size() + 1);
  for (size_t number = 1; number < columns; ++number) {
    const std::optional<ColumnBinding>& binding = bindings_[number];
    if (!binding) continue;
    const Column& column = result_->columns()[number - 1];
    const SQLSMALLINT cType = binding->cType == SQL_C_DEFAULT ? column.type->cType : binding->cType;
    // Data and indicator are located separately because their elements differ in size when each
    // column has an array of its own.
    const Target target{
        cType,
        ElementAt(static_cast<char*>(binding->data), row, rowBindType_,
                  ElementSize(cType, binding->bufferLength), rowBindOffset_),
        binding->bufferLength,
        ElementAt(binding->indicator, row, rowBindType_, sizeof(SQLLEN), rowBindOffset_)};
    const sql::Value& value = result_->value(number - 1);
    Outcome outcome;
    if (std::holds_alternative<sql::Null>(value)) {
      outcome = WriteNull(target);
    } else if (IsVariableLength(cType)) {
      // A bound value gets a single Write, so the rest of one that is too long is not delivered by
      // a later call as it is in GetData. Using boundPieces_ keeps this apart from the progress
      // held in getData_.
      outcome = boundPieces_.Start(value, *column.type, cType);
      if (outcome == Outcome::kOk) outcome = boundPieces_.Write(target);
    } else {
      outcome = ConvertFixed(value, *column.type, target);
    }
    // Diagnostics count rows from 1, while `row` counts from 0.
    const SQLRETURN rc =
        Report(outcome, static_cast<SQLLEN>(row + 1), static_cast<SQLINTEGER>(number));
    if (rc == SQL_ERROR) status = SQL_ROW_ERROR;
    if (rc == SQL_SUCCESS_WITH_INFO && status == SQL_ROW_SUCCESS) {
      status = SQL_ROW_SUCCESS_WITH_INFO;
    }
  }
  return status;
}

// Reports an empty rowset to the application. Clearing onRow_ makes GetData refuse to read until a
// fetch finds a row again.
void Statement::NoRows(SQLULEN count) {
  onRow_ = false;
  if (rowsFetched_ != nullptr) *rowsFetched_ = 0;
  for (SQLULEN i = 0; rowStatus_ != nullptr && i < count; ++i) rowStatus_[i] = SQL_ROW_NOROW;
}

// Reads up to `count` rows from where result_ stands and writes each to the bound buffers. A read
// error, cancel or timeout drops the cursor and fails the whole call, even when earlier rows of
// the rowset are already in the buffers. `limited` says whether maxRows_ applies.
SQLRETURN Statement::FetchRows(SQLULEN count, bool limited) {
  // No column has number 0, so the next GetData starts afresh. Without this, reading the same
  // column on the new row would go on with the previous row's value or answer SQL_NO_DATA.
  getData_.column = 0;
  onRow_ = false;
  const sql::Context ctx = ExecutionContext();
  SQLULEN fetched = 0;
  bool errors = false, warnings = false;
  // rowsSeen_ carries over from call to call, and a maxRows_ of 0 means no limit. With a limit of
  // 10, a row array of 4 and 8 rows seen, this call stops after 2 rows and the next one finds
  // none.
  while (fetched < count && (!limited || maxRows_ == 0 || rowsSeen_ < maxRows_)) {
    sql::Result<bool> next = result_->Next();
    if (!next.ok()) {
      DropCursor();
      return Fail(next.error());
    }
    // Checked once a row is there: a cancel or a timeout that came while it was on its
    // way ends this call, not the next one. (One that came between calls closed the
    // cursor already; see Settle.)
    if (sql::Error err = ctx.Err()) {
      DropCursor();
      return Fail(err);
    }
    if (!*next) break;
    const SQLUSMALLINT status = WriteBoundRow(fetched);
    errors = errors || status == SQL_ROW_ERROR;
    warnings = warnings || status == SQL_ROW_SUCCESS_WITH_INFO;
    if (rowStatus_ != nullptr) rowStatus_[fetched] = status;
    ++fetched;
    ++rowsSeen_;
  }
  // Only a call that gets no row at all reports the end. A partly filled rowset still succeeds.
  if (fetched == 0) {
    NoRows(count);
    if (result_->streaming()) {
      // The rows are done (or SQL_ATTR_MAX_ROWS reached) and the session is free again,
      // though the cursor stays open until the application closes it.
      result_->Finish();
      conn_.ReleaseCursor(this);
    }
    return SQL_NO_DATA;
  }
  if (rowsFetched_ != nullptr) *rowsFetched_ = fetched;
  // Entries after a short rowset are marked too: with 3 rows in an array of 10, entries 3 to 9
  // become SQL_ROW_NOROW, so no status from an earlier fetch remains.
  for (SQLULEN i = fetched; rowStatus_ != nullptr && i < count; ++i) rowStatus_[i] = SQL_ROW_NOROW;
  onRow_ = true;
  // A failed row fails the call only when a single row was asked for. In a larger rowset the call
  // returns a warning, and the row status array shows which rows failed.
  if (errors) return count == 1 ? SQL_ERROR : SQL_SUCCESS_WITH_INFO;
  return warnings ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

SQLRETURN Statement::Fetch() { return FetchScroll(SQL_FETCH_NEXT, 0); }

// Scrolling needs a static cursor whose result has a table behind it. Every other cursor reads
// forward only, and there maxRows_ is applied while fetching.
SQLRETURN Statement::FetchScroll(SQLSMALLINT orientation, SQLLEN offset) {
  if (!result_) return diag_.Error("24000", "Invalid cursor state");
  TableResult* table = cursorType_ == SQL_CURSOR_STATIC ? result_->table() : nullptr;
  if (table != nullptr) return Scroll(*table, orientation, offset);
  if (orientation != SQL_FETCH_NEXT) {
    return diag_.Error("HY106", "Fetch type out of range: the cursor is forward-only");
  }
  return FetchRows(rowArraySize_, true);
}

SQLRETURN Statement::ExtendedFetch(SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* fetched,
                                   SQLUSMALLINT* status) {
  // FetchRows and NoRows report through these two members, so the caller's pointers stand in for
  // the ones set on the statement during this call and are swapped back afterwards.
  SQLULEN* const ownFetched = std::exchange(rowsFetched_, fetched);
  SQLUSMALLINT* const ownStatus = std::exchange(rowStatus_, status);
  const SQLRETURN rc = FetchScroll(static_cast<SQLSMALLINT>(orientation), offset);
  rowsFetched_ = ownFetched;
  rowStatus_ = ownStatus;
  return rc;
}

// Where each orientation puts the rowset, as ODBC fixes it for a static cursor. A start
// before the first row that a rowset still reaches into is moved to the first row (01S06).
SQLRETURN Statement::Scroll(TableResult& table, SQLSMALLINT orientation, SQLLEN offset) {
  const auto size = static_cast<SQLLEN>(table.size());
  const auto rowset = static_cast<SQLLEN>(rowArraySize_);
  const SQLLEN current = rowsetStart_;
  // Row positions count from 1, with one extra position at each end: for 10 rows, 0 is before the
  // first and 11 is after the last.
  const SQLLEN beforeStart = 0, afterEnd = size + 1;
  bool movedToFirst = false;
  // A start `step` rows from `base` (the current rowset, or just past the last row).
  auto fromOffset = [&](SQLLEN base, SQLLEN step) {
    // From row 3 with a rowset of 5, a step of -5 gives -2 and is moved to row 1, since 5 does not
    // exceed the rowset; a step of -6 ends before the start. A base of 1 has no row before it,
    // either because the current rowset is the first or because the table is empty.
    const SQLLEN start = base + step;
    if (start >= 1) return std::min(start, afterEnd);
    // Before the first row: a rowset that would still reach into the rows begins at the
    // first one instead.
    if (base == 1 || -step > rowset) return beforeStart;
    movedToFirst = true;
    return SQLLEN{1};
  };
  SQLLEN start = beforeStart;
  switch (orientation) {
    case SQL_FETCH_NEXT:
      // Moves on by the size of the previous rowset, not the size now set. After rows 1 to 10, the
      // next rowset starts at 11 even if the array size has since become 5, so no row is skipped
      // or repeated.
      start = current == beforeStart ? 1
              : current >= afterEnd
                  ? afterEnd
                  : std::min(current + static_cast<SQLLEN>(lastRowsetSize_), afterEnd);
      break;
    case SQL_FETCH_PRIOR:
      // Going back uses the array size now set: with 5, row 12 leads to row 7, while row 4 would
      // lead to -1 and is moved to row 1 with a warning.
      if (current == beforeStart || current == 1) {
        start = beforeStart;
      } else if (current >= afterEnd) {
        // The last full rowset: 10 rows with a rowset of 4 start at 7. A table shorter than the
        // rowset starts at 1.
        start = std::max<SQLLEN>(size - rowset + 1, 1);
      } else if (current - rowset < 1) {
        start = 1;
        movedToFirst = true;
      } else {
        start = current - rowset;
      }
      break;
    case SQL_FETCH_FIRST:
      start = 1;
      break;
    case SQL_FETCH_LAST:
      start = std::max<SQLLEN>(size - rowset + 1, 1);
      break;
    case SQL_FETCH_ABSOLUTE:
      if (offset < 0) {
        start = fromOffset(afterEnd, offset);
      } else {
        start = offset == 0 ? beforeStart : std::min(offset, afterEnd);
      }
      break;
    case SQL_FETCH_RELATIVE:
      if (current == beforeStart) {
        start = offset > 0 ? std::min(offset, afterEnd) : beforeStart;
      } else if (current >= afterEnd && offset >= 0) {
        start = afterEnd;
      } else {
        start = fromOffset(std::min(current, afterEnd), offset);
      }
      break;
    case SQL_FETCH_BOOKMARK:
      return diag_.Error("HYC00", "Bookmarks are not offered");
    default:
      return diag_.Error("HY106", "Fetch type out of range");
  }
  // This has to follow the switch, where SQL_FETCH_NEXT still needs the previous size.
  lastRowsetSize_ = rowArraySize_;
  // An empty table ends here as well: SQL_FETCH_FIRST gives 1, which is more than its size of 0.
  if (start == beforeStart || start > size) {
    rowsetStart_ = start == beforeStart ? beforeStart : afterEnd;
    NoRows(rowArraySize_);
    return SQL_NO_DATA;
  }
  rowsetStart_ = start;
  table.Seek(static_cast<size_t>(start - 1));
  // The limit is off because rowsSeen_ counts a row every time it is fetched, so going back over
  // the same rows would use it up.
  const SQLRETURN rc = FetchRows(rowArraySize_, false);
  // An error or SQL_NO_DATA keeps its own code; only a successful fetch is turned into the
  // warning.
  if (movedToFirst && SQL_SUCCEEDED(rc)) {
    return diag_.Warning("01S06",
                         "Attempt to fetch before the result set returned the first rowset");
  }
  return rc;
}

// Reads one column of the current row, a long value in pieces over several calls. getData_ holds
// the progress: the column and C type being read, whether the value was started and whether it is
// finished.
SQLRETURN Statement::GetData(SQLUSMALLINT number, const ColumnBinding& binding) {
  if (!result_ || !onRow_) return diag_.Error("24000", "Invalid cursor state");
  if (rowArraySize_ > 1) {
    return diag_.Error("HYC00", "SQLGetData with more than one row per fetch is not supported");
  }
  const Column* column = ColumnAt(number);
  if (column == nullptr) return SQL_ERROR;
  const SQLSMALLINT cType = binding.cType == SQL_C_DEFAULT ? column->type->cType : binding.cType;
  if (!IsSupportedCType(cType)) return diag_.Error("HY003", "Invalid application buffer type");
  // Another column or another C type starts over, while the same pair goes on where it stopped.
  // Reading column 2, then 3, then 2 again therefore returns column 2 from its beginning.
  if (getData_.column != number || getData_.cType != cType) {
    getData_.column = number;
    getData_.cType = cType;
    getData_.started = false;
    getData_.done = false;
  }
  if (getData_.done) return SQL_NO_DATA;
  const Target target{cType, binding.data, binding.bufferLength, binding.indicator};
  const sql::Value& value = result_->value(number - 1);
  // Nulls and fixed-size values are handed out whole, so a second call for the same column and
  // type answers SQL_NO_DATA.
  if (std::holds_alternative<sql::Null>(value) || !IsVariableLength(cType)) {
    getData_.done = true;
    return Report(std::holds_alternative<sql::Null>(value)
                      ? WriteNull(target)
                      : ConvertFixed(value, *column->type, target));
  }
  if (!getData_.started) {
    getData_.started = true;
    // A value that cannot be started is finished at once: the error is reported one time, and a
    // repeated call gets SQL_NO_DATA.
    if (Outcome started = getData_.pieces.Start(value, *column->type, cType);
        started != Outcome::kOk) {
      getData_.done = true;
      return Report(started);
    }
  }
  const Outcome written = getData_.pieces.Write(target);
  // An error ends the value, but a warning does not: as long as pieces remain, the next call
  // continues with them.
  getData_.done = getData_.pieces.Done() || Describe(written).error;
  return Report(written);
}

}  // namespace qob::odbc
