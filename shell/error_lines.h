#pragma once
// The two time-stamped lines through which the loop reports a failed statement on
// standard output.

#include <ostream>
#include <string_view>

namespace qob::shell {

// "[<local time with monotonic reading>] [ERROR] [<message>]\n", for queries.
void WriteQueryErrorLine(std::ostream& out, std::string_view message);

// "\n[<UTC time>] [ERROR]\n[<message>]\n\n", for all other statements.
void WriteStatementErrorLine(std::ostream& out, std::string_view message);

}  // namespace qob::shell
