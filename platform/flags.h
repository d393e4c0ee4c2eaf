#pragma once
// Command-line flags: -name value, -name=value, --name value; parsing stops at the first
// argument that is not a flag, or after a lone "--".

#include <map>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qob::platform {

class FlagSet {
 public:
  enum class Outcome {
    kParsed,
    kHelp,   // -help or --help: the listing was written
    kError,  // unknown flag or missing value: the message and the listing were written
  };

  // Messages and the listing go to `diagnostics`.
  FlagSet(std::string program, std::ostream& diagnostics);

  // Declares a text flag. The returned value stays valid as long as the FlagSet and
  // holds the default until Parse sets it.
  const std::string& String(std::string name, std::string defaultValue, std::string usage);

  // `args` excludes the program name.
  Outcome Parse(std::span<const std::string> args);

  // What followed the flags.
  const std::vector<std::string>& Args() const { return rest_; }

  // The listing: "Usage of <program>:" then, by name, "  -name string", a line with a
  // tab, the usage text and (default "value").
  void PrintUsage() const;

 private:
  // Writes the message and the listing; the outcome of a bad command line.
  Outcome Fail(const std::string& message);

  struct Flag {
    std::string usage;
    std::string defaultValue;
    std::unique_ptr<std::string> value;
  };
  std::string program_;
  std::ostream& diagnostics_;
  std::map<std::string, Flag, std::less<>> flags_;
  std::vector<std::string> rest_;
};

}  // namespace qob::platform
