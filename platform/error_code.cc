/*
 * Maps a code to its name by position, so the table must follow the enum's numbering.
 */
#include "platform/error_code.h"

#include <array>

namespace qob::platform {

std::string_view ErrorCodeName(ErrorCode code) {
  static constexpr std::array<std::string_view, 17> kNames = {
      "OK",       "Canceled",       "Unknown",          "InvalidArgument",   "DeadlineExceeded",
      "NotFound", "AlreadyExists",  "PermissionDenied", "ResourceExhausted", "FailedPrecondition",
      "Aborted",  "OutOfRange",     "Unimplemented",    "Internal",          "Unavailable",
      "DataLoss", "Unauthenticated"};
  // An out-of-range value such as 42 becomes 2 first and reads "Unknown".
  return kNames[static_cast<size_t>(ErrorCodeFromNumber(static_cast<int>(code)))];
}

}  // namespace qob::platform
