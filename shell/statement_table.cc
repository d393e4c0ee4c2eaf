#include "shell/statement_table.h"

#include <string>

#include "platform/tabwriter.h"

namespace shell {

void WriteStatementTable(std::ostream& out, int64_t insertId, int64_t rowsAffected) {
  platform::TabWriter table(out, 0, 3, ' ');
  table.Write("\n Insert Id\t Rows Affexted\t");
  table.Write("\n---------------\t---------------\t");
  table.Write("\n " + std::to_string(insertId) + "\t" + std::to_string(rowsAffected) + "\t");
  table.Flush();
}

}  // namespace shell
