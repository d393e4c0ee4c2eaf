/*
 * Reports the insert id and affected-row count of a statement without rows, either as a one-row
 * result through the row writer of the chosen format or as a small aligned table.
 */
#include "shell/statement_table.h"

#include <string>
#include <vector>

#include "platform/tabwriter.h"
#include "shell/cells.h"
#include "shell/row_writer.h"

namespace qob::shell {

void WriteStatementTable(std::ostream& out, int64_t insertId, int64_t rowsAffected,
                         const OutputOptions& options) {
  if (options.format != Format::kAligned) {
    const std::unique_ptr<RowWriter> rows =
        StartMachineRows({"insert_id", "rows_affected"}, options, out);
    // Both optionals always hold a value, so a zero is passed on as 0 and not as a missing value.
    rows->Row({Column{CellRule::kSigned, std::optional<int64_t>(insertId)},
               Column{CellRule::kSigned, std::optional<int64_t>(rowsAffected)}});
    rows->End();
    return;
  }
  platform::TabWriter table(out, 0, 3, ' ');
  // Each line begins with its line feed instead of ending with one, which gives the empty line at
  // the top and leaves the last row open.
  table.Write("\n Insert Id\t Rows Affexted\t");
  table.Write("\n---------------\t---------------\t");
  table.Write("\n " + std::to_string(insertId) + "\t" + std::to_string(rowsAffected) + "\t");
  table.Flush();
}

}  // namespace qob::shell
