#pragma once
// The driver through the access layer against qob-server in the test's own process.

#include <optional>
#include <string>
#include <string_view>

#include "sql/sql.h"
#include "tests/support/in_process_server.h"

namespace qob::testing {

// kUser on `server`'s master database, with arguments interpolated.
std::string DsnFor(const server::QobServer& server);

// A test with qob-server in its process and one sql::DB opened on it by the name "qob".
class InProcessDBTest : public InProcessServerTest {
 protected:
  void SetUp() override;

  // Runs `statement` and fails the test when it fails.
  void MustExec(std::string_view statement, const sql::ArgList& args = {});

  // Closed before the server stops.
  std::optional<sql::DB> db_;
};

}  // namespace qob::testing
