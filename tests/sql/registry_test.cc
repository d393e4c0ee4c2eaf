// The driver registry and DB::Open's use of it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sql/sql.h"

namespace qob::testing {
namespace {

namespace driver = sql::driver;
using sql::DB;
using sql::Drivers;
using sql::Error;
using sql::LookupDriver;
using sql::Register;
using sql::Result;

// A driver that cannot give a connection. Its fixed error text lets a test recognise that Open was
// reached, and an optional error makes it fail earlier, when the connector is made.
class OpenOnlyDriver final : public driver::Driver {
 public:
  explicit OpenOnlyDriver(Error connectorErr = {}) : connectorErr_(std::move(connectorErr)) {}
  Result<std::unique_ptr<driver::Conn>> Open(std::string_view) override {
    return Error("not used");
  }
  Result<std::unique_ptr<driver::Connector>> OpenConnector(std::string_view dsn) override {
    // A default-constructed Error means no error and tests as false, so the call then goes on to
    // the base class.
    if (connectorErr_) return connectorErr_;
    return Driver::OpenConnector(dsn);
  }

 private:
  Error connectorErr_;
};

// The registry is shared by the whole process, so each test registers names that no other test
// uses. Register gives an Error: false means that the name was taken.
TEST(RegistryTest, NamesAreTakenOnce) {
  auto driver = std::make_shared<OpenOnlyDriver>();
  EXPECT_FALSE(Register("registry-once", driver));
  EXPECT_EQ(Register("registry-once", std::make_shared<OpenOnlyDriver>()).message(),
            "sql: Register called twice for driver registry-once");
  EXPECT_EQ(LookupDriver("registry-once"), driver);
  EXPECT_EQ(LookupDriver("registry-none"), nullptr);
  EXPECT_TRUE(Register("registry-null", nullptr));

  EXPECT_FALSE(Register("registry-a", std::make_shared<OpenOnlyDriver>()));
  std::vector<std::string> names = Drivers();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // A superset, because other tests in the same process may have registered drivers of their own.
  EXPECT_THAT(names, ::testing::IsSupersetOf({"registry-a", "registry-once"}));
}

TEST(RegistryTest, OpenReportsUnknownDriversAndConnectorErrors) {
  EXPECT_EQ(DB::Open("registry-missing", "").error().message(),
            "sql: unknown driver \"registry-missing\"");

  const Error badDsn("invalid DSN");
  ASSERT_FALSE(Register("registry-bad-dsn", std::make_shared<OpenOnlyDriver>(badDsn)));
  EXPECT_EQ(DB::Open("registry-bad-dsn", "x").error(), badDsn);
}

TEST(RegistryTest, DefaultConnectorOpensWithTheDsnAndConnectsOnDemand) {
  ASSERT_FALSE(Register("registry-default", std::make_shared<OpenOnlyDriver>()));
  auto db = DB::Open("registry-default", "dsn");
  ASSERT_TRUE(db.ok());  // nothing connects yet
  // The base class's connector calls the driver's Open only now, when a statement first needs a
  // connection.
  EXPECT_EQ(db->Exec("SELECT 1").error().message(), "not used");
}

}  // namespace
}  // namespace qob::testing
