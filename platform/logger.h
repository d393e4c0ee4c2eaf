#pragma once
// Loggers that write one whole line per entry: prefix, local date and time, optionally
// the short file name and line of the call, then the message.

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/source_location.h"

namespace qob::platform {

class Logger {
 public:
  enum Flags : unsigned {
    kDate = 1,       // 2009/01/23
    kTime = 2,       // 01:23:23
    kShortFile = 4,  // file.cc:23
  };

  // Writes to `out` (standard error unless told otherwise).
  Logger(std::string prefix, unsigned flags, std::FILE* out = stderr);

  // A line feed is added when the message does not end in one.
  void Print(std::string_view message, SourceLocation where = SourceLocation::Current()) const;
  // Print, then end the process with exit status 1.
  [[noreturn]] void Fatal(std::string_view message,
                          SourceLocation where = SourceLocation::Current()) const;

 private:
  std::string prefix_;
  unsigned flags_;
  std::FILE* out_;
};

// Standard error, no prefix, local date and time.
const Logger& StandardLogger();

}  // namespace qob::platform
