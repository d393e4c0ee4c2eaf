#pragma once

#include <string_view>

namespace qob::shell {

// `text` without leading and trailing white space: ASCII white space and the Unicode
// white space characters in UTF-8 (no-break space, ideographic space, ...), so that a
// line pasted from a document behaves like one typed.
std::string_view TrimSpace(std::string_view text);

}  // namespace qob::shell
