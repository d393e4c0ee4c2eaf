/*
 * Checks which password the text of a password file yields for given connection settings. Both
 * tests pass the text straight to MatchPasswordLine, so no file is read. An expected std::nullopt
 * means that no line fits, which is not the same as a fitting line whose password is empty.
 */
#include "shell/password_source.h"

#include <gtest/gtest.h>

namespace qob::testing {
namespace {

using shell::MatchPasswordLine;

TEST(PasswordFile, FirstLineThatFitsHostPortAndUserGivesThePassword) {
  const shell::Settings settings{.dbUsername = "system",
                                 .dbName = "master",
                                 .serverAddr = "db.example",
                                 .serverPort = "5461",
                                 .connProtocol = "tcp"};
  // A backslash makes the next character literal: in `*:*\:*:*:pw` the second field is the text
  // `*:*`, which is not port 5461. Colons after the third separator belong to the password,
  // escaped or not.
  struct Case {
    std::string file;
    std::optional<std::string> password;
  };
  // clang-format off
  const Case cases[] = {
      {"db.example:5461:system:pw", "pw"},
      {"*:*:*:any", "any"},
      {"other:5461:system:no\n*:5461:system:yes\n*:*:*:late", "yes"},
      {"db.example:5462:system:no\ndb.example:5461:admin:no", std::nullopt},
      {"db.example:5461:system:a:b\\:c\\\\d", "a:b:c\\d"},
      {"db\\.example:5461:system:pw", "pw"},
      {"\\*:5461:system:star", std::nullopt},
      {"# *:*:*:comment\n\n*:*:*:after\r\n", "after"},
      {"*:*:*:", ""},
      {"*:*:system", std::nullopt},
      {"*:*\\:*:*:pw", std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(MatchPasswordLine(c.file, settings), c.password) << c.file;
  }
}

TEST(PasswordFile, TheLocalNamesFitTheDefaultHostOnly) {
  struct Case {
    std::string host;
    std::string file;
    std::optional<std::string> password;
  };
  // clang-format off
  const Case cases[] = {
      {"0.0.0.0", "localhost:5461:system:pw", "pw"},
      {"0.0.0.0", "127.0.0.1:5461:system:pw", "pw"},
      {"0.0.0.0", "127.0.0.2:5461:system:no", std::nullopt},
      {"127.0.0.1", "localhost:5461:system:no", std::nullopt},
      {"db.example", "127.0.0.1:5461:system:no", std::nullopt},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Port and user keep their defaults, 5461 and system, so the host field alone decides each
    // case.
    shell::Settings settings;
    settings.serverAddr = c.host;
    EXPECT_EQ(MatchPasswordLine(c.file, settings), c.password) << c.host << " " << c.file;
  }
}

}  // namespace
}  // namespace qob::testing
