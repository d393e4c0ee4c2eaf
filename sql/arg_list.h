#pragma once

#include <initializer_list>
#include <span>
#include <vector>

#include "sql/value.h"

namespace sql {

// The arguments of one call: {1, "two", nullptr}, a vector or a span of Arg.
// Refers to the caller's arguments; it lives for the duration of the call.
class ArgList {
 public:
  ArgList() = default;
  ArgList(std::initializer_list<Arg> args) : args_(args.begin(), args.size()) {}
  ArgList(std::span<const Arg> args) : args_(args) {}
  ArgList(const std::vector<Arg>& args) : args_(args) {}
  std::span<const Arg> span() const { return args_; }

 private:
  std::span<const Arg> args_;
};

}  // namespace sql
