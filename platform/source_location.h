#pragma once
// The file and line of a call, taken as a default argument. (std::source_location is not
// available with every compiler the project supports.)

namespace qob::platform {

struct SourceLocation {
  const char* file = "";
  int line = 0;
  static constexpr SourceLocation Current(const char* file = __builtin_FILE(),
                                          int line = __builtin_LINE()) {
    return {file, line};
  }
};

}  // namespace qob::platform
