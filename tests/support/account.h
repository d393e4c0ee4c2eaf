#pragma once
// The account qob-server serves in the tests, in-process or as a program.

namespace qob::testing {

inline constexpr char kUser[] = "tester";
// With a space inside: a password file keeps everything on its line but the line end.
inline constexpr char kPassword[] = "Vv7 hush-9q";

}  // namespace qob::testing
