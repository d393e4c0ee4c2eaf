#pragma once
// How results are written: the choices the meta-commands make, and what the shell knows
// about where the results go.

#include <functional>
#include <string_view>

namespace qob::shell {

enum class Format { kAligned, kCsv, kTsv, kJson };

enum class Expanded { kOff, kOn, kAuto };

struct OutputOptions {
  Format format = Format::kAligned;
  Expanded expanded = Expanded::kOff;  // for the aligned format only
  // The results go to a terminal: control characters are shown as escapes.
  bool visible = false;
  // The terminal's width in characters, 0 when unknown; what Expanded::kAuto compares with.
  int terminalColumns = 0;
  // The terminal is one a person edits lines at: widths are counted in the cells of its
  // screen (wide characters two, combining marks none) rather than in characters.
  bool screenCells = false;
  // Asked between rows and between pieces written: true once the rows are no longer
  // wanted (Ctrl-C, or a pager that was quit). Rows still held are then dropped.
  std::function<bool()> stop = {};
};

// The aligned format leaves its last line open; the loop ends it with two line feeds.
inline bool EndsMidLine(Format format) { return format == Format::kAligned; }

}  // namespace qob::shell
