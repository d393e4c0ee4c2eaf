// The start-up file: what it may hold, and what it does to the session.

#include "shell/startup_file.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/shell/loop_run.h"
#include "tests/support/scratch_dir.h"

namespace qob::testing {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

#ifndef _WIN32  // the variables are set with setenv

// QOB_RC as a test sets it, and as it was before once the test is done.
class StartupFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // Copied into a string, because the pointer from getenv may no longer hold once setenv changes
    // the variable.
    if (const char* rc = std::getenv("QOB_RC")) saved_ = rc;
  }
  void TearDown() override {
    // An unset variable and one set to the empty string are kept apart, so a variable that was not
    // there is removed again.
    if (saved_) {
      setenv("QOB_RC", saved_->c_str(), 1);
    } else {
      unsetenv("QOB_RC");
    }
  }

  struct Ran {
    shell::LineOutcome outcome;
    std::string out;
    std::string warnings;
  };
  // `out` must be the stream the session was made with. It is never cleared here, so a second run
  // on one session returns the earlier output as well, while the warnings start empty each time.
  Ran Run(shell::Session& session, std::ostringstream& out) {
    std::ostringstream warnings;
    const shell::LineOutcome outcome = shell::RunStartupFile(session, warnings);
    return {outcome, out.str(), warnings.str()};
  }

  ScratchDir dir_;
  std::optional<std::string> saved_;
};

TEST_F(StartupFile, RunsMetaCommandsOnlyAndNamesTheLinesItRefuses) {
  const std::string path = dir_.path().string() + "/rc";
  const std::string included = dir_.path().string() + "/more";
  { std::ofstream(included) << "\\pager off\ndelete from t\n"; }
  {
    std::ofstream(path) << "-- mine\n\n  \\x auto  \n# a note\nselect 1\n\\multiline on\n"
                           "\\timing 2\n\\i " +
                               included + "\n\\bail on\n";
  }
  setenv("QOB_RC", path.c_str(), 1);
  FakeDatabase database;
  sql::DB db = database.Open();
  std::ostringstream out;
  shell::Session session(db, out, {}, "<banner>");
  const Ran ran = Run(session, out);

  EXPECT_EQ(ran.outcome, shell::LineOutcome::kDone);
  // Neither the select here nor the delete in the included file was sent.
  EXPECT_THAT(database.received(), IsEmpty());
  EXPECT_EQ(session.expanded, shell::Expanded::kAuto);
  EXPECT_TRUE(session.multiline);
  EXPECT_EQ(session.paging, shell::Paging::kOff);
  EXPECT_TRUE(session.bail);
  // The refused argument leaves the setting as it was.
  EXPECT_FALSE(session.timing);
  // Refused statements go to the warnings, whereas a meta-command that fails reports to the
  // session's output, also with file and line.
  EXPECT_EQ(ran.warnings, "qob: " + path + ":5: not a meta-command, not run\n" +
                              "qob: " + included + ":2: not a meta-command, not run\n");
  EXPECT_THAT(ran.out,
              MatchesRegex("Expanded output is auto\\.\n"
                           "Multi-line statements are on\\.\n" +
                           QueryErrorLine(path + ":7: \\timing: expected on or off, not 2") +
                           "Paging is off\\.\n"
                           "The first failure ends the shell\\.\n"));
  // The place used in error messages must not outlive the file, or later errors would name it.
  EXPECT_THAT(session.errorPlace, IsEmpty());
}

TEST_F(StartupFile, NoneWhenUnsetEmptyOrAbsentAndAQuitEndsTheSession) {
  FakeDatabase database;
  sql::DB db = database.Open();
  for (const std::string& rc : {std::string(), dir_.path().string() + "/absent"}) {
    setenv("QOB_RC", rc.c_str(), 1);
    std::ostringstream out;
    shell::Session session(db, out, {}, "<banner>");
    const Ran ran = Run(session, out);
    EXPECT_EQ(ran.outcome, shell::LineOutcome::kDone);
    EXPECT_EQ(ran.out + ran.warnings, "") << rc;
  }

  // A path that exists but is no regular file gets a warning, unlike the absent one above.
  setenv("QOB_RC", dir_.path().c_str(), 1);
  std::ostringstream out;
  shell::Session session(db, out, {}, "<banner>");
  EXPECT_THAT(Run(session, out).warnings, HasSubstr(": Is a directory; not run\n"));

  const std::string path = dir_.path().string() + "/rc";
  { std::ofstream(path) << "\\q\n\\x on\n"; }
  setenv("QOB_RC", path.c_str(), 1);
  // Anyone could add commands to such a file, so it is refused whole: the outcome stays kDone
  // although its first line is \q.
  std::filesystem::permissions(path, std::filesystem::perms::others_write,
                               std::filesystem::perm_options::add);
  const Ran open = Run(session, out);
  EXPECT_EQ(open.outcome, shell::LineOutcome::kDone);
  EXPECT_THAT(open.warnings, HasSubstr(path + " is writable by others; not run\n"));
  std::filesystem::permissions(path, std::filesystem::perms::others_write,
                               std::filesystem::perm_options::remove);
  // The same file runs once the permission is gone.
  const Ran quit = Run(session, out);
  EXPECT_EQ(quit.outcome, shell::LineOutcome::kExit);
  // \x on stands after \q and must not have run.
  EXPECT_EQ(session.expanded, shell::Expanded::kOff);
}

#endif

}  // namespace
}  // namespace qob::testing
