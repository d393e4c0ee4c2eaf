#pragma once
// Text from the server made safe for a terminal: nothing in a cell, a column name or an
// error message may move the cursor, switch screens or break a table's lines.

#include <string>
#include <string_view>

namespace qob::shell {

// Appends `text` to `out` with every control character written as a visible escape:
// TAB, LF and CR as \t, \n and \r, other C0 controls and DEL as \xHH, C1 controls
// (U+0080 to U+009F) as \u00HH, and each byte that is not part of well-formed UTF-8 as
// \xHH. Everything else is appended unchanged, so a width counted on the result is the
// width the terminal shows.
void AppendVisible(std::string& out, std::string_view text);

// Appends `text` as it is, or through AppendVisible when `visible`.
inline void AppendText(std::string& out, std::string_view text, bool visible) {
  if (visible) {
    AppendVisible(out, text);
  } else {
    out += text;
  }
}

std::string VisibleText(std::string_view text);

}  // namespace qob::shell
