// Mistakes a program can make with the access layer by accident, each shown impossible (a
// compile-time check) or harmless. The runtime cases are meant for the address-sanitizer
// build too, which sees a dangling reference the moment it is read.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <type_traits>
#include <utility>

#include "platform/sanitizer.h"
#include "tests/support/fake_driver.h"

namespace qob::testing {
namespace {

using ::testing::ElementsAre;

// Accessors of a temporary give values, so a reference to what they give extends its life.
static_assert(std::is_same_v<decltype(std::declval<sql::Result<int>>().error()), sql::Error>);
static_assert(std::is_same_v<decltype(std::declval<sql::Error>().message()), std::string>);
static_assert(
    std::is_same_v<decltype(std::declval<sql::Result<std::string>>().value()), std::string>);
static_assert(std::is_same_v<decltype(*std::declval<sql::Result<std::string>>()), std::string>);

static_assert(std::is_copy_constructible_v<sql::DB> && std::is_copy_assignable_v<sql::DB>);
static_assert(std::is_copy_constructible_v<sql::ExecResult>);
// A pointer is no argument; before, any pointer passed as the bool true.
static_assert(!std::is_convertible_v<int*, sql::Arg>);

class MisuseTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  sql::DB db = OpenDB(backend);
};

TEST_F(MisuseTest, ArgListIsAValue) {
  // The braced list's own array is gone after this line; the list keeps its arguments.
  sql::ArgList braced = {1, "x", std::string(40, 'y')};
  ASSERT_TRUE(db.Exec("INSERT ?, ?, ?", braced).ok());
  EXPECT_THAT(backend->LastArgs(),
              ElementsAre(sql::Arg(1), sql::Arg("x"), sql::Arg(std::string(40, 'y'))));

  std::vector<sql::Arg> source = {2, "z"};
  const sql::ArgList copied = source;
  source.assign(3, sql::Arg("changed"));
  ASSERT_TRUE(db.Exec("INSERT ?, ?", copied).ok());
  EXPECT_THAT(backend->LastArgs(), ElementsAre(sql::Arg(2), sql::Arg("z")));
}

TEST_F(MisuseTest, NullCharPointerIsNull) {
  const char* none = nullptr;
  ASSERT_TRUE(db.Exec("INSERT ?", {none}).ok());
  EXPECT_THAT(backend->LastArgs(), ElementsAre(sql::Arg(nullptr)));
}

TEST_F(MisuseTest, ReferencesToWhatATemporaryGivesStayValid) {
  auto rows = db.Query("SELECT * FROM t");
  ASSERT_TRUE(rows.ok());
  const std::vector<std::string>& columns = rows->Columns().value();
  EXPECT_THAT(columns, ElementsAre("id", "name"));

  backend->directPaths = false;
  backend->numInput = 2;
  // The message is made for this call alone: only the temporary Error holds it.
  const std::string& message = db.Exec("INSERT ?, ?", {1}).error().message();
  EXPECT_EQ(message, "sql: expected 2 arguments, got 1");
}

TEST_F(MisuseTest, ExecResultOutlivesItsConnection) {
  const sql::ExecResult kept = *db.Exec("INSERT ?", {7});
  ASSERT_FALSE(db.Close());  // closes the connection the result came from
  ASSERT_EQ(backend->closed, 1);
  EXPECT_EQ(*kept.RowsAffected(), 1);
  EXPECT_EQ(*kept.LastInsertId(), 1);
}

TEST(MisuseDeathTest, ValueOfAFailedResultStopsTheProgramNamingItsError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  sql::Result<sql::Rows> failed = sql::Error("no such table: t");
  const char* kWhy = "the value of a failed Result was used; its error: no such table: t";
  EXPECT_DEATH(failed->Next(), kWhy);
  EXPECT_DEATH((void)*failed, kWhy);
  EXPECT_DEATH((void)std::move(failed).value(), kWhy);

  // "No error" given as a failure stays a failure, with a message that says so.
  sql::Result<int> none = sql::Error();
  EXPECT_FALSE(none.ok());
  EXPECT_THAT(none.error().message(), ::testing::HasSubstr("empty Error"));
}

TEST(MisuseDeathTest, RawBytesReadAfterItsRowIsReported) {
  if (!platform::kAddressSanitizer) GTEST_SKIP() << "only an address-sanitizer build can see it";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto backend = std::make_shared<FakeBackend>();
  backend->results[0].rows = Numbered(2);
  sql::DB db = OpenDB(backend);
  auto rows = db.Query("SELECT * FROM t");
  ASSERT_TRUE(rows.ok());
  int64_t id = 0;
  sql::RawBytes name;
  std::string_view view;
  ASSERT_TRUE(rows->Next());
  ASSERT_FALSE(rows->Scan(id, name));
  ASSERT_TRUE(rows->Next());
  ASSERT_FALSE(rows->Scan(id, view));
  EXPECT_EQ(view, "b");  // the current row's view is good
  EXPECT_DEATH(EXPECT_EQ(*name, "a"), "heap-use-after-free");
  ASSERT_FALSE(rows->Close());
  EXPECT_DEATH(EXPECT_EQ(view, "b"), "heap-use-after-free");
}

}  // namespace
}  // namespace qob::testing
