#pragma once
// The account qob-server serves in the tests, in-process or as a program.

#include <string>

namespace qob::testing {

inline constexpr char kUser[] = "tester";
// With a space inside: a password file keeps everything on its line but the line end.
inline constexpr char kPassword[] = "Vv7 hush-9q";

// The DSN of that account's database "master" on 127.0.0.1:`port`.
inline std::string AccountDsn(int port) {
  return std::string(kUser) + ":" + kPassword + "@tcp(127.0.0.1:" + std::to_string(port) +
         ")/master";
}

}  // namespace qob::testing
