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

TEST_F(OptionsTest, TlsFilesComeTogetherAndTheKeyStaysPrivate) {
  using std::filesystem::perms;
  const std::string password = File("password", "pw\n");
  const std::string cert = File("cert.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n");
  const std::string key = File("key.pem", "-----BEGIN EC PRIVATE KEY-----\nsecret-bytes\n");
  const std::string shared = File("shared.key", "-----BEGIN PRIVATE KEY-----\nsecret-bytes\n",
                                  perms::owner_read | perms::group_read);
  const std::string notAKey = File("not.key", "secret-bytes\n");
  struct Case {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"--tls-cert", cert}, "give --tls-cert and --tls-key together"},
      {{"--tls-key", key}, "give --tls-cert and --tls-key together"},
      {{"--tls-client-ca", cert}, "--tls-client-ca needs --tls-cert and --tls-key"},
      {{"--tls-cert", cert, "--tls-key", shared},
       "key file " + shared +
           " is accessible by others (mode 0440): make it private with chmod 600"},
      {{"--tls-cert", cert, "--tls-key", notAKey},
       "key file " + notAKey + " holds no PEM PRIVATE KEY"},
      {{"--tls-cert", key, "--tls-key", key},
       "certificate file " + key + " holds no PEM CERTIFICATE"},
      {{"--tls-cert", "/nonexistent.pem", "--tls-key", key},
       "cannot read certificate file /nonexistent.pem: No such file or directory"},
      {{"--tls-cert", cert, "--tls-key", key, "--tls-client-ca", key},
       "client CA file " + key + " holds no PEM CERTIFICATE"},
      {{"--tls-cert", cert, "--tls-key", key, "--tls-reload", "0"},
       "--tls-reload wants a whole number of seconds, not 0"},
  };
  for (Case& c : cases) {
    c.args.insert(c.args.begin(), {"--password-file", password});
    auto parsed = Parse(c.args);
    ASSERT_FALSE(parsed.ok()) << c.error;
    EXPECT_EQ(parsed.status().message(), c.error);
  }

  auto parsed = Parse({"--password-file", password, "--tls-cert", cert, "--tls-key", key,
                       "--tls-client-ca", cert, "--tls-reload=5"});
  ASSERT_TRUE(parsed.ok()) << parsed.status().message();
  EXPECT_EQ(parsed->tlsCert, cert);
  EXPECT_EQ(parsed->tlsKey, key);
  EXPECT_EQ(parsed->tlsClientCA, cert);
  EXPECT_EQ(parsed->tlsReloadSeconds, 5u);
  EXPECT_EQ(Parse({"--password-file", password})->tlsCert, "");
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
