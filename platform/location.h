#pragma once
// Named time zones.

#include <string>
#include <string_view>

#include "absl/time/time.h"
#include "platform/result.h"

namespace qob::platform {

struct Location {
  std::string name;  // "UTC", "Local" or a zone database name such as "Europe/Berlin"
  absl::TimeZone zone;
  friend bool operator==(const Location& a, const Location& b) { return a.name == b.name; }
};

const Location& UTC();
const Location& Local();

// "" and "UTC" give UTC, "Local" the machine's zone, anything else a zone of the zone
// database; an unknown name fails with "unknown time zone <name>".
Result<Location> LoadLocation(std::string_view name);

}  // namespace qob::platform
