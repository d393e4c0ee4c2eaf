// Connection strings and the QOB data source names they make.

#include "odbc/connection_string.h"

#include <gtest/gtest.h>

#include "driver/dsn.h"

namespace qob::odbc {
namespace {

Attributes Parsed(std::string_view text) {
  sql::Result<Attributes> parsed = Attributes::Parse(text);
  EXPECT_TRUE(parsed.ok()) << parsed.error();
  return parsed.ok() ? *parsed : Attributes();
}

TEST(ConnectionStringTest, ParsesBracesAndKeepsTheFirstOfARepeatedKey) {
  Attributes attributes = Parsed(" Driver = QOB ; pwd={a;b}}c=d} ;UID=me;uid=other; x=1");
  EXPECT_EQ(attributes.Get("DRIVER"), "QOB");
  EXPECT_EQ(attributes.Get("PWD"), "a;b}c=d");
  EXPECT_EQ(attributes.Get("uid"), "me");
  EXPECT_EQ(attributes.Get("X"), "1");
  EXPECT_FALSE(attributes.Get("missing"));

  EXPECT_FALSE(Attributes::Parse("PWD={open").ok());
  EXPECT_FALSE(Attributes::Parse("Server=h;junk").ok());
}

// What the composed name says, read back by the driver's own parser: the name is right
// exactly when the driver sees the attributes as given.
TEST(ConnectionStringTest, TheDataSourceNameReadsBackAsGiven) {
  Attributes attributes = Parsed(
      "DSN=mine;Server=db.example;Port=7000;Database=shop;UID=ann;"
      "PWD={p:@/?&x)};loc=Europe/Berlin;tls=false;note=a&b c;fetchSize=50");
  sql::Result<DataSource> source = ComposeDataSource(attributes);
  ASSERT_TRUE(source.ok()) << source.error();
  EXPECT_EQ(source->name, "mine");
  sql::Result<qob::Config> cfg = qob::ParseDSN(source->dsn);
  ASSERT_TRUE(cfg.ok()) << cfg.error();
  EXPECT_EQ(cfg->User, "ann");
  EXPECT_EQ(cfg->Password, "p:@/?&x)");
  EXPECT_EQ(cfg->Addr, "db.example:7000");
  EXPECT_EQ(cfg->DBName, "shop");
  EXPECT_EQ(cfg->FetchSize, 50);
  EXPECT_TRUE(cfg->InterpolateParams);
  ASSERT_TRUE(cfg->Params);
  EXPECT_EQ(cfg->Params->at("note"), "a&b c");
  EXPECT_FALSE(cfg->Params->contains("DSN"));
}

TEST(ConnectionStringTest, DefaultsAndForcedParameters) {
  sql::Result<DataSource> source = ComposeDataSource(Parsed("Server=::1;interpolateParams=false"));
  ASSERT_TRUE(source.ok()) << source.error();
  sql::Result<qob::Config> cfg = qob::ParseDSN(source->dsn);
  ASSERT_TRUE(cfg.ok()) << cfg.error();
  EXPECT_EQ(cfg->Addr, "[::1]:5461");
  EXPECT_EQ(cfg->DBName, "master");
  EXPECT_EQ(cfg->FetchSize, 1000);
  EXPECT_TRUE(cfg->InterpolateParams);  // parameters are always the driver's to complete
}

TEST(ConnectionStringTest, RefusesWhatTheNameCannotCarry) {
  for (const char* text : {"UID=a:b", "Server=h/x", "Port=12a", "Database=a/b", "bad key=1"}) {
    EXPECT_FALSE(ComposeDataSource(Parsed(text)).ok()) << text;
  }
}

}  // namespace
}  // namespace qob::odbc
