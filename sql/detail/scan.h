#pragma once
// Storing one column value into one scan target. Internal to the access layer.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "sql/error.h"
#include "sql/rows.h"
#include "sql/value.h"

namespace qob::sql::detail {

struct ScanTargetAccess {
  static const ScanHolders::Pointer& Holder(const ScanTarget& target) { return target.holder_; }
};

// Where the views (RawBytes, std::string_view) of the current row point, one row at a
// time. A view of a text or byte value points into the row itself and one of any other
// value into text made for it, kept per column until the column's next view.
//
// In an address-sanitizer build every view gets a heap block of its own instead, freed
// when the row ends (EndRow), so that a view read after its row is reported as a use
// after free, rather than quietly reading the bytes of a later row.
class RowViews {
 public:
  void Resize(size_t columns) { made_.resize(columns); }
  std::string_view Of(const std::string& text);
  std::string_view OfMade(size_t column, std::string text);
  void EndRow();

 private:
  std::string_view Block(std::string_view bytes);

  std::vector<std::string> made_;
  std::vector<std::unique_ptr<char[]>> blocks_;  // the current row's, sanitizer builds only
};

// Stores `value` (of column `column`) into `target`, converting between kinds where that
// makes sense, or says why it cannot ("converting NULL to int64 is unsupported"); the
// target is then left as it was.
Error ScanValue(const Value& value, const ScanTarget& target, RowViews& views, size_t column);

// "RawBytes" or "string_view" for a holder that views the row, null for any other.
const char* ViewHolderName(const ScanTarget& target);

}  // namespace qob::sql::detail
