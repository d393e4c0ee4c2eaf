#pragma once
// Offending input inside error messages, in double quotes and safe to print.

#include <string>
#include <string_view>

namespace qob::platform {

// `text` in double quotes; a quote or backslash gets a backslash, and every byte that
// is not printable ASCII is written as \xNN, so no message carries control bytes.
std::string Quote(std::string_view text);

}  // namespace qob::platform
