/*
 * Runs argument lists through a FlagSet and checks the outcome, the exact diagnostics and, after a
 * successful parse, the flag values and leftover arguments. One parameterized test registers the
 * shell's flags and takes its rows from a table. A separate test uses a set without an "h" flag,
 * because the meaning of -h depends on whether that name is registered.
 */
#include "platform/flags.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/shell_texts.h"

namespace qob::testing {
namespace {

using platform::FlagSet;

// Parsing the shell's own flags, -h among them.
struct FlagCase {
  // Becomes the suffix of the generated test's name, so it must be unique in the table and made
  // only of characters gtest accepts there.
  const char* name;
  std::vector<std::string> args;
  FlagSet::Outcome outcome;
  // These defaults repeat the ones registered in the test body, so a row states only what its
  // arguments change; alter both together. Rows fill the fields by position, so the order of the
  // fields matters too.
  std::string host = "0.0.0.0";
  std::string port = "5461";
  std::string user = "system";
  std::vector<std::string> rest = {};
  std::string diagnostics = "";
};

class ShellFlags : public ::testing::TestWithParam<FlagCase> {};

TEST_P(ShellFlags, Parse) {
  const FlagCase& c = GetParam();
  std::ostringstream diagnostics;
  FlagSet flags("qob", diagnostics);
  // String returns a reference that is read again after Parse, which is how the parsed value
  // arrives. Names, defaults and descriptions also count as expected output, because the help and
  // error rows compare the whole listing; that is why "n" and "cp" are registered though their
  // values go unchecked.
  const std::string& user = flags.String("u", "system", "Username - DB login credentials username");
  flags.String("n", "master", "DB Name - Default connection is to the master database");
  const std::string& host = flags.String("h", "0.0.0.0", "Host - Host server address");
  const std::string& port = flags.String("p", "5461", "Port - Server connection port");
  flags.String("cp", "tcp", "Connection protocol");

  EXPECT_EQ(flags.Parse(c.args), c.outcome);
  EXPECT_EQ(diagnostics.str(), c.diagnostics);
  // Values are compared only after a successful parse, so the empty strings in the help and error
  // rows are just fillers to reach the diagnostics field.
  if (c.outcome != FlagSet::Outcome::kParsed) return;
  EXPECT_EQ(host, c.host);
  EXPECT_EQ(port, c.port);
  EXPECT_EQ(user, c.user);
  EXPECT_EQ(flags.Args(), c.rest);
}

using O = FlagSet::Outcome;
// Error rows put one message line before this text: NoValue expects "flag needs an argument: -h",
// a line end, then the full listing.
const std::string& listing = kShellUsage;

// clang-format off
const FlagCase kFlagCases[] = {
    {"None", {}, O::kParsed},
    {"PortAndHost", {"-p", "5462", "-h", "db.local"}, O::kParsed, "db.local", "5462"},
    {"DoubleDashes", {"--p=5462", "--h", "db.local"}, O::kParsed, "db.local", "5462"},
    {"EmptyValue", {"-p="}, O::kParsed, "0.0.0.0", ""},
    {"EqualsInValue", {"-p=a=b"}, O::kParsed, "0.0.0.0", "a=b"},
    // A value may begin with a dash.
    {"DashValue", {"-h", "-p"}, O::kParsed, "-p"},
    {"LastWins", {"-u", "a", "-u", "b"}, O::kParsed, "0.0.0.0", "5461", "b"},
    {"ArgumentEndsFlags", {"-p", "1", "stop", "-u", "x"}, O::kParsed, "0.0.0.0", "1", "system", {"stop", "-u", "x"}},
    {"DoubleDashEndsFlags", {"-p", "1", "--", "-u", "x"}, O::kParsed, "0.0.0.0", "1", "system", {"-u", "x"}},
    {"LoneDash", {"-", "-u", "x"}, O::kParsed, "0.0.0.0", "5461", "system", {"-", "-u", "x"}},
    {"Help", {"-help"}, O::kHelp, "", "", "", {}, listing},
    {"DoubleDashHelp", {"--help"}, O::kHelp, "", "", "", {}, listing},
    {"NoValue", {"-p", "1", "-h"}, O::kError, "", "", "", {}, "flag needs an argument: -h\n" + listing},
    {"Unknown", {"-x"}, O::kError, "", "", "", {}, "flag provided but not defined: -x\n" + listing},
    {"UnknownWithValue", {"--x=1"}, O::kError, "", "", "", {}, "flag provided but not defined: -x\n" + listing},
    {"ThreeDashes", {"---u"}, O::kError, "", "", "", {}, "bad flag syntax: ---u\n" + listing},
    {"NoName", {"-=x"}, O::kError, "", "", "", {}, "bad flag syntax: -=x\n" + listing},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Table, ShellFlags, ::testing::ValuesIn(kFlagCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// Here -h falls back to help, whereas the shell's set takes it as the host and reports a missing
// value when nothing follows it.
TEST(Flags, HIsHelpWhileNoFlagHasThatName) {
  std::ostringstream diagnostics;
  FlagSet flags("tool", diagnostics);
  flags.String("name", "", "Who to greet");
  const std::vector<std::string> args = {"-h"};
  EXPECT_EQ(flags.Parse(args), FlagSet::Outcome::kHelp);
  // An empty default leaves out the default part.
  EXPECT_EQ(diagnostics.str(), "Usage of tool:\n  -name string\n    \tWho to greet\n");
}

}  // namespace
}  // namespace qob::testing
