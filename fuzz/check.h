#pragma once
// A failed property stops the fuzzer with a message: libFuzzer then keeps the input that
// broke it as a crash file.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace qob::fuzz {

[[noreturn]] inline void Fail(const char* file, int line, const char* condition,
                              const std::string& detail) {
  std::fprintf(stderr, "%s:%d: property failed: %s\n%s\n", file, line, condition, detail.c_str());
  std::abort();
}

// Bytes as a C-style literal, so that a failing value can be read and pasted into a test.
inline std::string Quoted(std::string_view bytes) {
  std::string out = "\"";
  for (const unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f) {
      out += static_cast<char>(c);
    } else {
      // Three octal digits always end the escape, whatever character follows.
      out += '\\';
      out += static_cast<char>('0' + (c >> 6));
      out += static_cast<char>('0' + ((c >> 3) & 7));
      out += static_cast<char>('0' + (c & 7));
    }
  }
  return out + "\"";
}

}  // namespace qob::fuzz

#define FUZZ_CHECK(condition, detail)                                            \
  do {                                                                           \
    if (!(condition)) ::qob::fuzz::Fail(__FILE__, __LINE__, #condition, detail); \
  } while (0)
