#pragma once
// Durations as text: "1m30s", "2h0m0s", "1.5s", "500ms", "1.5ms", "20µs", "7ns", "0s".

#include <chrono>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace qob::platform {

// An optional sign, then decimal numbers with optional fractions, each with a unit
// ("ns", "us", "µs", "ms", "s", "m", "h"); a lone "0" is zero.
Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);

std::string DurationText(std::chrono::nanoseconds d);

}  // namespace qob::platform
