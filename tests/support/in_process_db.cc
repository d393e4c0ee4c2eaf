/*
 * Opens the database handle over a server that the base fixture has started, so the base SetUp
 * must run first.
 */
#include "tests/support/in_process_db.h"

namespace qob::testing {

std::string DsnFor(const server::QobServer& server) {
  return std::string(kUser) + ":" + kPassword + "@tcp(" + server.Address() +
         ")/master?interpolateParams=true";
}

void InProcessDBTest::SetUp() {
  InProcessServerTest::SetUp();
  // A failed ASSERT leaves only the base SetUp; going on would dereference a null server_.
  if (HasFatalFailure()) return;
  auto opened = sql::DB::Open("qob", DsnFor(*server_));
  ASSERT_TRUE(opened.ok()) << opened.error();
  db_.emplace(std::move(*opened));
}

void InProcessDBTest::MustExec(std::string_view statement, const sql::ArgList& args) {
  auto result = db_->Exec(statement, args);
  ASSERT_TRUE(result.ok()) << statement << ": " << result.error();
}

}  // namespace qob::testing
