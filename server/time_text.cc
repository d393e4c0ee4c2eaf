/*
 * Joins the platform parser's separate optional date and clock into one civil second plus
 * nanoseconds. A missing clock becomes midnight, a missing date leaves the clock's own day in
 * place, and unreadable text gives nothing.
 */
#include "server/time_text.h"

#include "platform/time_text.h"

namespace qob::server {

std::optional<StoredTime> ParseStoredTime(std::string_view text) {
  auto parsed = platform::ParseTimeText(text, platform::ZeroDate::kFirstDay);
  if (!parsed) return std::nullopt;
  if (!parsed->clock) return StoredTime{absl::CivilSecond(*parsed->date), 0};
  const absl::CivilSecond& clock = *parsed->clock;
  if (!parsed->date) return StoredTime{clock, parsed->nanos};
  const absl::CivilDay& date = *parsed->date;
  return StoredTime{absl::CivilSecond(date.year(), date.month(), date.day(), clock.hour(),
                                      clock.minute(), clock.second()),
                    parsed->nanos};
}

}  // namespace qob::server
