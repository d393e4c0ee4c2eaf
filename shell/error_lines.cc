/*
 * Reports a failed statement as text with the current time: queries on a single line, other
 * statements as a block between blank lines.
 */
#include "shell/error_lines.h"

#include "platform/time_text.h"

namespace qob::shell {

void WriteQueryErrorLine(std::ostream& out, std::string_view message) {
  out << '[' << platform::NowLocalText() << "] [ERROR] [" << message << "]\n";
}

void WriteStatementErrorLine(std::ostream& out, std::string_view message) {
  out << "\n[" << platform::NowUTCText() << "] [ERROR]\n[" << message << "]\n\n";
}

}  // namespace qob::shell
