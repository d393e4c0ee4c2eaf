#pragma once
// Writers of a query's rows, one per output format. The aligned table holds its rows
// until the end, since every row decides the widths; every other writer writes each row
// as it comes, so that memory stays flat and the first row shows at once.

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "shell/cells.h"
#include "shell/output_options.h"
#include "sql/sql.h"

namespace qob::shell {

class RowWriter {
 public:
  virtual ~RowWriter() = default;
  virtual void Row(const std::vector<Column>& columns) = 0;
  // After the last row; flushes.
  virtual void End() = 0;
  // Whether the rows given so far are still held, none of them written.
  virtual bool HoldsRows() const { return false; }
};

// Starts the output of a result with these column names (the header, where the format has
// one). A result whose names make a table or a record too wide to write sensibly gives an
// error instead, and nothing is written.
sql::Result<std::unique_ptr<RowWriter>> StartRows(const std::vector<std::string>& names,
                                                  const OutputOptions& options, std::ostream& out);

// The writers StartRows chooses from.
std::unique_ptr<RowWriter> StartAlignedTable(const std::vector<std::string>& names,
                                             const OutputOptions& options, std::ostream& out);
std::unique_ptr<RowWriter> StartExpandedRecords(const std::vector<std::string>& names,
                                                const OutputOptions& options, std::ostream& out);
std::unique_ptr<RowWriter> StartMachineRows(const std::vector<std::string>& names,
                                            const OutputOptions& options, std::ostream& out);

}  // namespace qob::shell
