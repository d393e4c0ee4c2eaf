#pragma once
// Completion on Tab at a terminal: SQL keywords, meta-commands, the names of databases,
// tables and columns from the server's catalog statements (SHOW DATABASES, SHOW TABLES,
// SHOW COLUMNS FROM name), and file names after \i and \o.

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/line_editor.h"
#include "sql/sql.h"

namespace qob::shell {

// The first column of a catalog statement's rows; nothing when the statement failed or
// did not answer by `deadline`.
using CatalogQuery = std::function<std::optional<std::vector<std::string>>(
    const std::string& statement, sql::Context::Clock::time_point deadline)>;

// Catalog statements run on `db`, which must outlive what is returned. They are neither
// shown nor counted.
CatalogQuery CatalogOf(sql::DB& db);

class Completer {
 public:
  // One Tab waits at most `patience` for the catalog; what did not come by then is
  // asked again at the next Tab.
  explicit Completer(CatalogQuery catalog,
                     std::chrono::milliseconds patience = std::chrono::milliseconds(1500));

  // What Tab does with the cursor between `before` and `after` on a line of a statement
  // whose earlier lines (a statement going on over lines) are `earlier`. Inside a quoted
  // text or a comment, Tab is a tab.
  platform::LineEditor::Completion Complete(std::string_view earlier, std::string_view before,
                                            std::string_view after);

  // `statement` goes to run. The names known are fetched again after one that may change
  // them: CREATE, DROP, ALTER, USE, or a file run with \i.
  void Ran(std::string_view statement);

 private:
  using Deadline = sql::Context::Clock::time_point;

  const std::vector<std::string>* Fetched(std::optional<std::vector<std::string>>& names,
                                          const std::string& statement, Deadline deadline);
  const std::vector<std::string>* Tables(Deadline deadline);
  const std::vector<std::string>* Databases(Deadline deadline);
  const std::vector<std::string>* Columns(const std::string& table, Deadline deadline);

  platform::LineEditor::Completion Sql(std::string_view statement, std::string_view before,
                                       std::string_view after, Deadline deadline);

  CatalogQuery catalog_;
  std::chrono::milliseconds patience_;
  std::optional<std::vector<std::string>> tables_;
  std::optional<std::vector<std::string>> databases_;
  // By the table's name as the catalog gives it.
  std::map<std::string, std::optional<std::vector<std::string>>> columns_;
};

}  // namespace qob::shell
