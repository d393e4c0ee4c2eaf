// The qob program against qob-server, the SQLite-backed stand-in: the whole road from the
// console to a database file and back.

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/e2e/shell_session.h"

namespace qob::testing {
namespace {

// A qob-server on a port the system picks, with its own data directory; stopped and
// cleaned up with the fixture.
class ShellAgainstQobServer : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "Europe/Berlin", 1);
    char dir[] = "/tmp/qob-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dataDir_ = dir;
    std::ofstream(dataDir_ / "password") << "letmein\n";

    auto server = PtyProcess::Start({ProgramPath("server/qob-server"), "--listen", "127.0.0.1:0",
                                     "--data", (dataDir_ / "data").string(), "--user", "tester",
                                     "--password-file", (dataDir_ / "password").string()});
    ASSERT_TRUE(server.ok()) << server.error();
    server_ = std::move(server).value();
    const std::string announcement = "qob-server listening on 127.0.0.1:";
    ASSERT_TRUE(server_->WaitFor(announcement, kPatience)) << server_->Output();
    ASSERT_TRUE(server_->WaitFor("\n", kPatience)) << server_->Output();
    const std::string& output = server_->Output();
    const size_t start = output.find(announcement) + announcement.size();
    port_ = output.substr(start, output.find('\n', start) - start);
  }

  void TearDown() override {
    if (server_) {
      server_->Signal(SIGTERM);
      EXPECT_EQ(server_->Wait(kPatience), 0) << server_->Output();
    }
    std::error_code ignored;
    std::filesystem::remove_all(dataDir_, ignored);
  }

  std::vector<std::string> Flags(std::vector<std::string> more = {}) const {
    std::vector<std::string> flags = {"-u", "tester", "-h", "127.0.0.1", "-p", port_};
    flags.insert(flags.end(), more.begin(), more.end());
    return flags;
  }
  std::string UpToPassword() const {
    return Opening(Banner("127.0.0.1               ", port_ + std::string(9 - port_.size(), ' '),
                          "tcp      "));
  }

  std::filesystem::path dataDir_;
  std::unique_ptr<PtyProcess> server_;
  std::string port_;
};

TEST_F(ShellAgainstQobServer, CreateInsertAndSelectBackEveryType) {
  ShellSession shell(Flags());
  ASSERT_TRUE(shell.started());
  shell.EnterPassword("  letmein  ");
  shell.Type(
      "create table items (id INTEGER, name TEXT, price REAL, ok BOOL, small INT8, big UINT64, "
      "added DATE, at DATETIME, stamp TIMESTAMP, clock TIME, tag UUID, raw BLOB)");
  shell.Type(
      "insert into items values (1, 'pen 100%', 1.5, 1, -5, 9223372036854775808, '2021-12-31', "
      "'2024-03-05 13:07:09', '2024-03-05 13:07:09.5', '13:05:09', "
      "'00010203-0405-0607-0809-0a0b0c0d0e0f', x'6869')");
  shell.Type("insert into items (id) values (2)");
  shell.Type("select * from items");
  shell.Type("update items set name = 'ink' where id >= 1");
  shell.Type("SELECT id, name FROM items WHERE id = 2");
  shell.Type("exit");
  EXPECT_EQ(shell.Wait(), 0);

  const std::string statementTable =
      "\n Insert Id         Rows Affexted    "
      "\n---------------   ---------------   ";
  EXPECT_EQ(
      shell.Transcript(),
      UpToPassword() +
          "\n\nqob>"
          "create table items (id INTEGER, name TEXT, price REAL, ok BOOL, small INT8, big UINT64, "
          "added DATE, at DATETIME, stamp TIMESTAMP, clock TIME, tag UUID, raw BLOB)\n" +
          statementTable +
          "\n 0                0                 \n\nqob>"
          "insert into items values (1, 'pen 100%', 1.5, 1, -5, 9223372036854775808, '2021-12-31', "
          "'2024-03-05 13:07:09', '2024-03-05 13:07:09.5', '13:05:09', "
          "'00010203-0405-0607-0809-0a0b0c0d0e0f', x'6869')\n" +
          statementTable +
          "\n 1                1                 \n\nqob>"
          "insert into items (id) values (2)\n" +
          statementTable +
          "\n 2                1                 \n\nqob>"
          "select * from items\n"
          "\n items.id        items.name      items.price     items.ok        items.small     "
          "items.big             items.added     items.at              items.stamp                 "
          "      items.clock     items.tag                              items.raw       "
          "\n -------------   -------------   -------------   -------------   -------------   "
          "-------------         -------------   -------------         -------------               "
          "      -------------   -------------                          -------------   "
          "\n 1               pen 100%        1.5             true            -5              "
          "9223372036854775808   2021-12-31      2024-03-05 14:07:09   2024-03-05 14:07:09.5 +0100 "
          "CET   13:05:09        00010203-0405-0607-0809-0a0b0c0d0e0f   [104 105]       "
          "\n 2               NULL            NULL            NULL            NULL            NULL "
          "                 NULL            NULL                  NULL                             "
          " NULL            NULL                                   NULL            "
          "\n\nqob>update items set name = 'ink' where id >= 1\n" +
          statementTable +
          "\n 0                2                 \n\nqob>"
          "SELECT id, name FROM items WHERE id = 2\n"
          "\n items.id       items.name     "
          "\n ------------   ------------   "
          "\n 2              ink            "
          "\n\nqob>exit\n<log> You executed 6 commands\n");
}

TEST_F(ShellAgainstQobServer, FailedStatementsAreReportedAndNotCounted) {
  ShellSession shell(Flags());
  ASSERT_TRUE(shell.started());
  shell.EnterPassword("letmein");
  shell.Type("selec 1");
  shell.Type("select * from missing");
  shell.Type("select 1 as one");
  shell.Type("exit");
  EXPECT_EQ(shell.Wait(), 0);

  EXPECT_EQ(shell.Transcript(),
            UpToPassword() +
                "\n\nqob>selec 1\n"
                "\n[<utc time>] [ERROR]\n"
                "[rpc error: code = InvalidArgument desc = near \"selec\": syntax error]\n\n"
                "qob>select * from missing\n"
                "[<local time>] [ERROR] [rpc error: code = InvalidArgument desc = no such table: "
                "missing]\n"
                "qob>select 1 as one\n"
                "\n one     "
                "\n -----   "
                "\n 1       "
                "\n\nqob>exit\n<log> You executed 1 commands\n");
}

TEST_F(ShellAgainstQobServer, WrongPasswordAndUnknownDatabaseEndTheRun) {
  struct Case {
    std::vector<std::string> flags;
    std::string password;
    std::string logLine;
  };
  const Case cases[] = {
      {Flags(), "letmeout",
       "rpc error: code = Unauthenticated desc = invalid user name or password"},
      {Flags({"-n", "nosuchdb"}), "letmein",
       "rpc error: code = NotFound desc = unknown database 'nosuchdb'"},
  };
  for (const Case& c : cases) {
    ShellSession shell(c.flags);
    ASSERT_TRUE(shell.started());
    shell.EnterPassword(c.password);
    EXPECT_EQ(shell.Wait(), 0);
    EXPECT_EQ(shell.Transcript(), UpToPassword() + "\n<log> " + c.logLine + "\n");
  }
}

}  // namespace
}  // namespace qob::testing
