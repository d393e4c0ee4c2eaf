// Uses of the access layer that must not compile, one per MISUSE value; without one the
// file must compile, which shows that each failure comes from its misuse alone.

#include <optional>
#include <vector>

#include "sql/sql.h"

qob::sql::Error Done(qob::sql::Rows& rows) {
  std::optional<int> id;
#if MISUSE == 1  // an Error dropped: the build treats the warning as an error
  rows.Close();
#elif MISUSE == 2  // a holder that cannot take a column
  std::vector<int> ids;
  return rows.Scan(ids);
#elif MISUSE == 3  // a const holder
  const int fixed = 0;
  return rows.Scan(id, fixed);
#endif
  return rows.Scan(id);
}
