/*
 * Declares text flags and fills them from a command line. String keeps each value on the heap
 * under its name and hands out a reference; Parse writes into that same storage, so flags must be
 * declared before it runs. A bad command line ends in Fail, which prints the message and then the
 * listing.
 */
#include "platform/flags.h"

#include <utility>

namespace qob::platform {

FlagSet::FlagSet(std::string program, std::ostream& diagnostics)
    : program_(std::move(program)), diagnostics_(diagnostics) {}

const std::string& FlagSet::String(std::string name, std::string defaultValue, std::string usage) {
  Flag& flag = flags_[std::move(name)];
  flag.usage = std::move(usage);
  flag.defaultValue = defaultValue;
  // Declaring a name twice keeps the first storage, so references handed out stay valid.
  if (!flag.value) flag.value = std::make_unique<std::string>();
  *flag.value = std::move(defaultValue);
  return *flag.value;
}

// Flags set before a failing argument keep their new values, while the rest stays empty because it
// is filled only on success.
FlagSet::Outcome FlagSet::Parse(std::span<const std::string> args) {
  rest_.clear();
  std::size_t next = 0;
  while (next < args.size()) {
    const std::string_view arg = args[next];
    // A lone "-" is an ordinary argument: it ends the flags and stays in the rest, whereas "--" is
    // stepped over first.
    if (arg.size() < 2 || arg[0] != '-') break;
    ++next;
    if (arg == "--") break;

    std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
    if (name.empty() || name[0] == '-' || name[0] == '=') {
      return Fail("bad flag syntax: " + std::string(arg));
    }
    std::string_view value;
    // Only the first '=' splits: "-x=a=b" gives name "x" and value "a=b", and "-x=" sets an empty
    // text.
    const std::size_t equals = name.find('=');
    const bool hasValue = equals != std::string_view::npos;
    if (hasValue) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    }

    const auto flag = flags_.find(name);
    if (flag == flags_.end()) {
      // "h" asks for help only while no flag of that name exists.
      if (name == "help" || name == "h") {
        PrintUsage();
        return Outcome::kHelp;
      }
      return Fail("flag provided but not defined: -" + std::string(name));
    }
    if (!hasValue) {
      // A text flag always takes the next argument, even one that starts with a dash.
      if (next == args.size()) return Fail("flag needs an argument: -" + std::string(name));
      value = args[next++];
    }
    *flag->second.value = value;
  }
  rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(next), args.end());
  return Outcome::kParsed;
}

FlagSet::Outcome FlagSet::Fail(const std::string& message) {
  diagnostics_ << message << '\n';
  PrintUsage();
  return Outcome::kError;
}

void FlagSet::PrintUsage() const {
  diagnostics_ << "Usage of " << program_ << ":\n";
  for (const auto& [name, flag] : flags_) {
    diagnostics_ << "  -" << name << " string\n    \t" << flag.usage;
    if (!flag.defaultValue.empty()) diagnostics_ << " (default \"" << flag.defaultValue << "\")";
    diagnostics_ << '\n';
  }
}

}  // namespace qob::platform
