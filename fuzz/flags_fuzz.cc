// The flag parser with the shell's five flags, on argument vectors cut from the input at
// NUL bytes (which no real argument can hold).
//
// Whatever the arguments: the outcome is one of the three; a parsed command line leaves
// every flag with its default or a value that was typed, a flag that no argument names
// keeps its default, flags all written as -name=value take the last value given, and the
// arguments left over are a tail of those given; a refused command line always explains
// itself with the listing. The shell's own settings reader must agree with the parser
// it is built on.

#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "platform/flags.h"
#include "shell/settings.h"

namespace {

struct ShellFlag {
  const char* name;
  std::string defaultValue;
};

std::string Describe(const std::vector<std::string>& args) {
  std::string out = "args:";
  for (const std::string& arg : args) out += " " + qob::fuzz::Quoted(arg);
  return out;
}

// Could `arg`, met where a flag is expected, set the flag `name`? ("-n", "--n", "-n=x").
bool Names(std::string_view arg, std::string_view name) {
  if (!arg.starts_with('-')) return false;
  arg.remove_prefix(arg.starts_with("--") ? 2 : 1);
  if (!arg.starts_with(name)) return false;
  arg.remove_prefix(name.size());
  return arg.empty() || arg.front() == '=';
}

// Is `value` what some argument gives a flag: the whole argument or the text after "=".
bool Typed(const std::string& value, std::span<const std::string> args) {
  for (const std::string& arg : args) {
    if (arg == value) return true;
    const size_t equals = arg.find('=');
    if (equals != std::string::npos && std::string_view(arg).substr(equals + 1) == value) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> args;
  if (!input.empty()) {
    size_t begin = 0;
    for (;;) {
      const size_t nul = input.find('\0', begin);
      args.emplace_back(input.substr(begin, nul - begin));
      if (nul == std::string_view::npos) break;
      begin = nul + 1;
    }
  }
  const std::string detail = Describe(args);

  const qob::shell::Settings defaults;
  const ShellFlag shellFlags[] = {{"u", defaults.dbUsername},
                                  {"n", defaults.dbName},
                                  {"h", defaults.serverAddr},
                                  {"p", defaults.serverPort},
                                  {"cp", defaults.connProtocol}};
  std::ostringstream diagnostics;
  qob::platform::FlagSet flags("qob", diagnostics);
  std::vector<const std::string*> values;
  for (const ShellFlag& shellFlag : shellFlags) {
    values.push_back(&flags.String(shellFlag.name, shellFlag.defaultValue,
                                   "usage of " + std::string(shellFlag.name)));
  }
  const qob::platform::FlagSet::Outcome outcome = flags.Parse(args);

  std::ostringstream shellDiagnostics;
  qob::shell::Settings settings;
  const qob::shell::SettingsOutcome shellOutcome =
      qob::shell::ParseSettings(args, shellDiagnostics, settings);

  switch (outcome) {
    case qob::platform::FlagSet::Outcome::kParsed: {
      FUZZ_CHECK(shellOutcome == qob::shell::SettingsOutcome::kParsed, detail);
      FUZZ_CHECK(diagnostics.str().empty() && shellDiagnostics.str().empty(), detail);
      const std::vector<std::string>& rest = flags.Args();
      FUZZ_CHECK(rest.size() <= args.size(), detail);
      const size_t consumed = args.size() - rest.size();
      for (size_t i = 0; i < rest.size(); ++i) FUZZ_CHECK(rest[i] == args[consumed + i], detail);
      const std::span<const std::string> flagArgs(args.data(), consumed);
      for (size_t f = 0; f < values.size(); ++f) {
        const std::string& value = *values[f];
        const std::string name = shellFlags[f].name;
        FUZZ_CHECK(value == shellFlags[f].defaultValue || Typed(value, flagArgs),
                   detail + "\n-" + name + " = " + qob::fuzz::Quoted(value));
        bool named = false;
        for (const std::string& arg : flagArgs) named = named || Names(arg, name);
        FUZZ_CHECK(named || value == shellFlags[f].defaultValue,
                   detail + "\n-" + name + " changed without being named");
      }
      // When every flag came with "=", which argument set what is plain to see: the last
      // one naming a flag gives its value.
      bool allInline = true;
      std::vector<std::string> lastInline(values.size());
      std::vector<bool> setInline(values.size(), false);
      for (const std::string& arg : flagArgs) {
        if (arg == "--") continue;
        std::string_view flag(arg);
        flag.remove_prefix(flag.starts_with("--") ? 2 : 1);
        const size_t equals = flag.find('=');
        if (equals == std::string_view::npos) {
          allInline = false;
          break;
        }
        for (size_t f = 0; f < values.size(); ++f) {
          if (flag.substr(0, equals) == shellFlags[f].name) {
            lastInline[f] = std::string(flag.substr(equals + 1));
            setInline[f] = true;
          }
        }
      }
      for (size_t f = 0; allInline && f < values.size(); ++f) {
        const std::string& want = setInline[f] ? lastInline[f] : shellFlags[f].defaultValue;
        FUZZ_CHECK(*values[f] == want, detail + "\n-" + shellFlags[f].name + " = " +
                                           qob::fuzz::Quoted(*values[f]) + ", expected " +
                                           qob::fuzz::Quoted(want));
      }
      const std::string shellValues[] = {settings.dbUsername, settings.dbName, settings.serverAddr,
                                         settings.serverPort, settings.connProtocol};
      for (size_t f = 0; f < values.size(); ++f) {
        FUZZ_CHECK(shellValues[f] == *values[f], detail + "\nthe shell read -" +
                                                     shellFlags[f].name + " as " +
                                                     qob::fuzz::Quoted(shellValues[f]));
      }
      break;
    }
    case qob::platform::FlagSet::Outcome::kHelp:
      FUZZ_CHECK(shellOutcome == qob::shell::SettingsOutcome::kHelp, detail);
      FUZZ_CHECK(diagnostics.str().starts_with("Usage of qob:\n"), detail);
      break;
    case qob::platform::FlagSet::Outcome::kError: {
      FUZZ_CHECK(shellOutcome == qob::shell::SettingsOutcome::kError, detail);
      // The parser's message, then the listing with every flag.
      const std::string text = diagnostics.str();
      const size_t listing = text.find("\nUsage of qob:\n");
      FUZZ_CHECK(listing != std::string::npos && listing > 0, detail + "\n" + text);
      for (const ShellFlag& shellFlag : shellFlags) {
        FUZZ_CHECK(text.find("\n  -" + std::string(shellFlag.name) + " string\n", listing) !=
                       std::string::npos,
                   detail + "\n" + text);
      }
      break;
    }
    default:
      FUZZ_CHECK(false, detail + "\noutcome out of range");
  }
  return 0;
}
