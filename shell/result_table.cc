#include "shell/result_table.h"

#include <span>
#include <string>
#include <vector>

#include "shell/cells.h"
#include "shell/row_writer.h"

namespace qob::shell {
namespace {

template <class T>
std::vector<T> ValueOrEmpty(sql::Result<std::vector<T>> result) {
  return result.ok() ? std::move(result).value() : std::vector<T>();
}

}  // namespace

RowsWritten WriteResultTable(sql::Rows& rows, std::ostream& out, const OutputOptions& options) {
  const std::vector<std::string> names = ValueOrEmpty(rows.Columns());
  // The holders come first: a type without one must be found before any text is out.
  sql::Result<std::vector<Column>> columns = ColumnsFor(ValueOrEmpty(rows.ColumnTypes()));
  if (!columns.ok()) return {0, columns.error()};
  const std::vector<sql::ScanTarget> targets = ScanTargetsOf(*columns);

  sql::Result<std::unique_ptr<RowWriter>> writer = StartRows(names, options, out);
  if (!writer.ok()) return {0, writer.error()};

  const auto stopped = [&] { return options.stop && options.stop(); };
  RowsWritten written;
  while (rows.Next()) {
    // A failed scan leaves the holders as it left them; the row is shown from them.
    (void)rows.Scan(std::span<const sql::ScanTarget>(targets));
    (*writer)->Row(*columns);
    ReleaseBytes(*columns);
    ++written.rows;
    if (stopped()) break;
  }
  written.error = rows.Err();
  // Rows held back and no longer wanted would only flood the terminal. A cancelled query
  // may end its rows before the caller's flag says so: its cancellation ends the call
  // first, and the rows then give the caller's own ErrCanceled.
  const bool unwanted = stopped() || written.error == sql::ErrCanceled;
  if (unwanted && (*writer)->HoldsRows()) {
    written.stopped = true;
    return written;
  }
  (*writer)->End();
  written.stopped = stopped();
  if ((written.error || written.stopped) && EndsMidLine(options.format)) out << '\n' << std::flush;
  return written;
}

}  // namespace qob::shell
