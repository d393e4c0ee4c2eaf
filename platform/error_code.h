#pragma once
// The class of a failure, for callers that act on it: retry, report a SQLSTATE, tell a
// lost connection from a refused statement. The message says what happened; the code
// says what kind of thing it was.

#include <string_view>

namespace qob::platform {

// The canonical codes, numbered as gRPC and abseil number them, so that a status from
// either converts by value.
enum class ErrorCode : int {
  kOk = 0,
  kCancelled = 1,
  kUnknown = 2,
  kInvalidArgument = 3,
  kDeadlineExceeded = 4,
  kNotFound = 5,
  kAlreadyExists = 6,
  kPermissionDenied = 7,
  kResourceExhausted = 8,
  kFailedPrecondition = 9,
  kAborted = 10,
  kOutOfRange = 11,
  kUnimplemented = 12,
  kInternal = 13,
  kUnavailable = 14,
  kDataLoss = 15,
  kUnauthenticated = 16,
};

// A number from a peer as a code: one outside 0..16 is kUnknown.
constexpr ErrorCode ErrorCodeFromNumber(int number) {
  return number >= 0 && number <= static_cast<int>(ErrorCode::kUnauthenticated)
             ? static_cast<ErrorCode>(number)
             : ErrorCode::kUnknown;
}

// "OK", "Canceled", "Unknown", ... "Unauthenticated": the names error texts carry.
std::string_view ErrorCodeName(ErrorCode code);

}  // namespace qob::platform
