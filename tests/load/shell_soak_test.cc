// One shell process runs statement after statement against qob-server: queries, inserts,
// updates and failures of both kinds. Once warmed up, its memory must stay flat, and
// every statement must get its answer.
//
// QOB_SOAK_STATEMENTS sets how many: 100,000 unless set (under a minute here). In
// sanitizer builds the memory bound does not apply (their allocators hold freed memory
// on purpose) and 3,000 run by default; the leak checker at the shell's exit and the race
// detector are what those runs are for.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/support/scratch_dir.h"
#include "tests/support/server_process.h"
#include "tests/support/shell_session.h"

namespace qob::testing {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
constexpr int kDefaultStatements = 3000;
#else
constexpr bool kSanitized = false;
constexpr int kDefaultStatements = 100000;
#endif

// Growth of resident memory allowed between the end of the warm-up and any later
// moment. A leak of a few dozen bytes per statement exceeds it over 90,000 statements;
// allocator noise stays far below it (a few KiB here).
constexpr long kAllowedGrowthKiB = 3L * 1024;

int StatementCount() {
  const char* configured = std::getenv("QOB_SOAK_STATEMENTS");
  const int count = configured != nullptr ? std::atoi(configured) : 0;
  return count > 0 ? count : kDefaultStatements;
}

// The i-th line typed in the soak. Every path of the loop comes round: query tables of
// one and of several rows, inserts, updates, both kinds of error line, a built-in word.
enum class Outcome { kCounted, kErrorLine, kBuiltIn };
struct Statement {
  std::string text;
  Outcome outcome;
  bool inserts = false;
};
Statement StatementFor(int i) {
  const std::string id = std::to_string(i / 10 + 1);
  switch (i % 10) {
    case 0:
      return {"insert into soak (v) values ('row " + std::to_string(i) + "')", Outcome::kCounted,
              true};
    case 1:
    case 2:
    case 3:
      return {"select id, v from soak where id = " + id, Outcome::kCounted};
    case 4:
      return {"select count(*) as n, max(id) as top from soak", Outcome::kCounted};
    case 5:
      return {"update soak set v = 'seen " + std::to_string(i) + "' where id = " + id,
              Outcome::kCounted};
    case 6:
      return {"select * from missing_" + std::to_string(i % 7), Outcome::kErrorLine};
    case 7:
      return {"inser into soak values (1)", Outcome::kErrorLine};
    case 8:
      return {"select id, v from soak where id > " + id + " order by id limit 5",
              Outcome::kCounted};
    default:
      return {"v", Outcome::kBuiltIn};
  }
}

TEST(ShellSoak, MemoryStaysFlatOverManyStatements) {
  ScratchDir dir;
  auto server = ServerProcess::Start(dir.path());
  ASSERT_NE(server, nullptr);
  {
    // A raw terminal echoes nothing back, so the test reads only the answers.
    ShellSession shell(ShellSession::FlagsFor(server->port()), Terminal::kRaw);
    ASSERT_TRUE(shell.started());
    shell.EnterPassword();
    ASSERT_TRUE(shell.AwaitPrompt()) << shell.Output();
    ASSERT_THAT(shell.Run("create table soak (id INTEGER PRIMARY KEY, v TEXT)"),
                ::testing::HasSubstr(" 0                0 "));

    const int total = StatementCount();
    const int warmUp = std::max(total / 10, 200);
    int sent = 0, counted = 1, inserts = 0, errorLines = 0, expectedErrorLines = 0;
    long atWarmUp = 0, peak = 0;
    while (sent < total) {
      // Several statements typed at once, no more than the terminal's input buffer
      // takes without blocking.
      std::string keys;
      int batch = 0;
      while (sent + batch < total && keys.size() < 3000) {
        const Statement statement = StatementFor(sent + batch);
        keys += statement.text + "\n";
        counted += statement.outcome == Outcome::kCounted;
        expectedErrorLines += statement.outcome == Outcome::kErrorLine;
        inserts += statement.inserts;
        ++batch;
      }
      shell.Type(keys);
      for (int k = 0; k < batch; ++k) {
        std::optional<std::string> answer = shell.AwaitPrompt();
        ASSERT_TRUE(answer) << "no answer to statement " << sent + k << ": "
                            << StatementFor(sent + k).text;
        errorLines += answer->find("[ERROR]") != std::string::npos;
      }
      sent += batch;
      const long resident = shell.ResidentKiB().value_or(0);
      if (atWarmUp == 0 && sent >= warmUp) atWarmUp = resident;
      if (atWarmUp > 0) peak = std::max(peak, resident);
    }

    EXPECT_EQ(errorLines, expectedErrorLines);
    EXPECT_THAT(shell.Run("select count(*) as n from soak"),
                ::testing::HasSubstr("\n " + std::to_string(inserts) + " "));
    shell.Type("exit\n");
    EXPECT_EQ(shell.Wait(), 0) << shell.Output().substr(shell.Output().size() - 2000);
    EXPECT_THAT(shell.Output(),
                ::testing::HasSubstr("You executed " + std::to_string(counted + 1) + " commands"));

    std::printf("soak: %d statements, resident %ld KiB after warm-up, peak %ld KiB after\n", total,
                atWarmUp, peak);
    if (!kSanitized) {
      EXPECT_LT(peak - atWarmUp, kAllowedGrowthKiB);
    }
  }
  EXPECT_EQ(server->Stop(), 0);
}

}  // namespace
}  // namespace qob::testing
