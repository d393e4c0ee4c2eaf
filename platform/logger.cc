/*
 * Builds each entry as one string, in the order prefix, time, place, message, and writes it to the
 * stream; Fatal takes the same path before it exits.
 */
#include "platform/logger.h"

#include <cstdlib>
#include <string_view>
#include <utility>

#include "absl/time/clock.h"
#include "absl/time/time.h"

namespace qob::platform {

namespace {

std::string_view BaseName(std::string_view path) {
  // Both separators count on every platform; a path with neither is returned whole.
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

Logger::Logger(std::string prefix, unsigned flags, std::FILE* out)
    : prefix_(std::move(prefix)), flags_(flags), out_(out) {}

void Logger::Print(std::string_view message, SourceLocation where) const {
  std::string line = prefix_;
  if (flags_ & (kDate | kTime)) {
    // One clock reading serves both fields, so date and time agree across midnight.
    const absl::Time now = absl::Now();
    const absl::TimeZone local = absl::LocalTimeZone();
    if (flags_ & kDate) line += absl::FormatTime("%Y/%m/%d ", now, local);
    if (flags_ & kTime) line += absl::FormatTime("%H:%M:%S ", now, local);
  }
  if (flags_ & kShortFile) {
    line += BaseName(where.file);
    line += ':' + std::to_string(where.line) + ": ";
  }
  line += message;
  // The empty test comes first because back() needs at least one character.
  if (message.empty() || message.back() != '\n') line += '\n';
  // One write per entry: stdio locks the stream for the call, so lines from several
  // threads never interleave.
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
}

void Logger::Fatal(std::string_view message, SourceLocation where) const {
  Print(message, where);
  // Static destructors still run here, but the callers' locals are not unwound.
  std::exit(1);
}

const Logger& StandardLogger() {
  static const Logger logger("", Logger::kDate | Logger::kTime);
  return logger;
}

}  // namespace qob::platform
