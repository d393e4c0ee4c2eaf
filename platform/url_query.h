#pragma once
// The query-component form of URLs (as in HTML form data).

#include <string>
#include <string_view>

#include "platform/result.h"

namespace qob::platform {

// Letters, digits and "-_.~" stay; a space becomes "+"; every other byte "%XX".
std::string QueryEscape(std::string_view text);

// "+" becomes a space, "%XX" that byte; a "%" without two hex digits is an error:
// invalid URL escape "%zz".
Result<std::string> QueryUnescape(std::string_view text);

}  // namespace qob::platform
