// qob-server's command line.

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "server/options.h"
#include "tests/support/scratch_dir.h"

namespace qob::testing {
namespace {

using server::Options;
using server::ParseOptions;

class OptionsTest : public ::testing::Test {
 protected:
  std::string File(const std::string& name, const std::string& content,
                   std::filesystem::perms perms = std::filesystem::perms::owner_read |
                                                  std::filesystem::perms::owner_write) {
    std::filesystem::path path = dir_.path() / name;
    std::ofstream(path, std::ios::binary) << content;
    std::filesystem::permissions(path, perms);
    return path.string();
  }

  absl::StatusOr<Options> Parse(std::vector<std::string> args, const std::string& input = "") {
    std::vector<std::string_view> views(args.begin(), args.end());
    std::istringstream in(input);
    return ParseOptions(views, in);
  }

  ScratchDir dir_;
};

TEST_F(OptionsTest, RefusesToStartWithoutAUsablePassword) {
  std::string password = File("password", "pw\n");
  std::string empty = File("empty", "\n");
  using std::filesystem::perms;
  std::string readable = File("readable", "pw\n", perms::owner_read | perms::group_read);
  std::string writable = File("writable", "pw\n", perms::owner_read | perms::others_write);
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{}, "no password configured: give --password-file <path> or --password-stdin"},
      {{"--user", "system"},
       "no password configured: give --password-file <path> or --password-stdin"},
      {{"--password-file", "/nonexistent/pw"},
       "cannot read password file /nonexistent/pw: No such file or directory"},
      {{"--password-file", empty}, "the password is empty"},
      {{"--password-file", readable},
       "password file " + readable +
           " is accessible by others (mode 0440): make it private "
           "with chmod 600"},
      {{"--password-file", writable},
       "password file " + writable +
           " is accessible by others (mode 0402): make it private "
           "with chmod 600"},
      {{"--password-file", password, "--password-stdin"},
       "give either --password-file or --password-stdin, not both"},
      {{"--password-file", password, "--user="}, "the user name is empty"},
      {{"--password", "pw"}, "unknown flag: --password"},
      {{"--password-file", password, "--listen"}, "flag needs a value: --listen"},
  };
  for (const Case& c : cases) {
    auto parsed = Parse(c.args);
    ASSERT_FALSE(parsed.ok()) << c.error;
    EXPECT_EQ(parsed.status().message(), c.error);
  }
  EXPECT_EQ(Parse({"--password-stdin"}, "\n").status().message(), "the password is empty");
}

TEST_F(OptionsTest, ReadsFlagsAndThePasswordLine) {
  auto parsed = Parse({"--listen=127.0.0.1:0", "--data", "d", "--user", "admin", "--password-file",
                       File("password", "pw with spaces\r\nsecond line\n")});
  ASSERT_TRUE(parsed.ok()) << parsed.status().message();
  const Options& options = *parsed;
  EXPECT_EQ(options.listen, "127.0.0.1:0");
  EXPECT_EQ(options.dataDir, "d");
  EXPECT_EQ(options.user, "admin");
  EXPECT_EQ(options.password, "pw with spaces");

  parsed = Parse({"--password-stdin"}, "from stdin\n");
  ASSERT_TRUE(parsed.ok());
  EXPECT_EQ(parsed->password, "from stdin");
  EXPECT_EQ(parsed->listen, "127.0.0.1:5461");
  EXPECT_EQ(parsed->user, "system");

  parsed = Parse({"--help"});
  ASSERT_TRUE(parsed.ok());
  EXPECT_TRUE(parsed->help);
}

}  // namespace
}  // namespace qob::testing
