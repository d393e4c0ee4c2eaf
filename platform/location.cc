/*
 * Resolves zone names to Locations, answering the reserved names itself and passing the others to
 * abseil once their form is checked.
 */
#include "platform/location.h"

#include <string>

namespace qob::platform {

namespace {

// Zone names become paths below the zone database; these could lead outside it.
bool EscapesZoneDatabase(std::string_view name) {
  return name.find("..") != std::string_view::npos || name.starts_with('/') ||
         name.starts_with('\\') || name.starts_with("file:") ||
         name.find('\0') != std::string_view::npos;
}

}  // namespace

const Location& UTC() {
  // Built on the first call and kept until exit, so callers may hold the reference.
  static const Location utc{"UTC", absl::UTCTimeZone()};
  return utc;
}

const Location& Local() {
  static const Location local{"Local", absl::LocalTimeZone()};
  return local;
}

Result<Location> LoadLocation(std::string_view name) {
  // An empty name comes back named "UTC", so it compares equal to UTC().
  if (name.empty() || name == "UTC") return UTC();
  if (name == "Local") return Local();
  absl::TimeZone zone;
  if (EscapesZoneDatabase(name) || !absl::LoadTimeZone(std::string(name), &zone)) {
    return Error("unknown time zone " + std::string(name));
  }
  return Location{std::string(name), zone};
}

}  // namespace qob::platform
